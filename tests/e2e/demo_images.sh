#!/usr/bin/env bash
# ./run-demo --diskettes images in a real terminal: the demo's delivery of the
# group that needs two diskettes and one more group onto FAT12 diskette
# images, changed with the demo's swap-diskette while ZORVA waits; at the end
# the demo lists each image's contents, and fsck.fat and mtools accept them.

# Strict from the first line: without its library the test stops instead of
# running on with an empty $WORK, which would put its files into /.
set -euo pipefail
# shellcheck source=tests/e2e/lib/e2e.bash
source "$(dirname "$0")/lib/e2e.bash"
# shellcheck source=tests/e2e/lib/demo.bash
source "$(dirname "$0")/lib/demo.bash"

demo="$WORK/demo"
demo_delivery "$demo" --diskettes images

export MTOOLS_SKIP_CHECK=1
# Each diskette image clean and with exactly the files of the directory demo.
for n in 1 2 3; do
  img="$demo/shelf/A-$n.img"
  [ -f "$img" ] || fail "no diskette image $img"
  fsck.fat -n "$img" > "$WORK/fsck.log" 2>&1 || { cat "$WORK/fsck.log" >&2; fail "fsck.fat finds faults on $img"; }
  mkdir "$WORK/A-$n"
  mcopy -n -m -i "$img" '::*' "$WORK/A-$n/" || fail "mcopy cannot read $img"
done
expect_dir_listing "$WORK/A-1" AUSGABE.CFG CAD.CFG CAD.EXE CAD.OVL
expect_dir_listing "$WORK/A-2" ELEKTRO.SYM HPGL.TAB LIESMICH.TXT LIZENZ.CAD PLOTTER.DRV SYMBOLE.IDX
expect_dir_listing "$WORK/A-3" FIBU.EXE FIBU.TXT KONTEN.DAT LIZENZ.FIB
[ -z "$(mdir -b -i "$demo/diskettes/a.img" ::)" ] || fail "the image in drive A: is not empty"
cmp -s "$WORK/A-1/CAD.EXE" "$demo/c/MODULE/CADBASIS/CAD.EXE" || fail "CAD.EXE was not copied whole"
[ "$(stat -c %Y "$WORK/A-1/CAD.EXE")" = "$(stat -c %Y "$demo/c/MODULE/CADBASIS/CAD.EXE")" ] || fail "CAD.EXE lost its stamp"
has_line "$WORK/A-2/LIZENZ.CAD" "Lizenznummer:  20931-CAD" || fail "LIZENZ.CAD does not name the licence"
# The demo's listing after the run: each image with mdir's lines.
for text in "/shelf/A-1.img:" "/shelf/A-3.img:" "CAD      EXE" "LIZENZ   FIB" "PROTOKOL.TXT" "printer/LPT1/LPT1-0001.PRN"; do
  wait_for "$text" 5
done

demo_printouts "$demo"
test_pass "run-demo --diskettes images"
