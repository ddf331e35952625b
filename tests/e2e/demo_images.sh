#!/usr/bin/env bash
# ./run-demo --diskettes images in a real terminal: the demo's delivery of the
# group that needs two diskettes and one more group onto FAT12 diskette
# images, changed with the demo's swap-diskette while ZORVA waits; at the end
# the demo lists each image's contents, and fsck.fat and mtools accept them.

# Strict from the first line: without its library the test stops instead of
# running on with an empty $WORK, which would put its files into /.
set -euo pipefail
source "$(dirname "$0")/lib/e2e.bash"

demo="$WORK/demo"
E2E_ROWS=70   # room for the whole listing after the run
start_in_terminal "$SOURCE_ROOT" ./run-demo "$demo" --programs "$BUILD_DIR" --diskettes images
wait_for "Press Enter to start ZORVA"
grep -q "ZEICHNEN" "$demo/c/ZORVA/ZORVA.INI" || fail "the demo has no catalogue"
press Enter

wait_for "ZORVA V 1.0"
press Enter
wait_for "Kundennummer/Lizenznummer"
for value in 20931 "Ang. 12" HB Herrn "Jörg Weiß" "Planungsbüro" "Lindenallee 3" "28195 Bremen" \
             "421 66 77" "66 78" 3 D hp5; do
  field "$value"
done
press Enter
field dig
press Enter
wait_for "Sind alle Eingaben korrekt? (J/N)"
type_text J
wait_for "Auswahl mit Cursortasten"
type_text ++++    # CADBASIS, CADSYMB, CADPLOT (group ZEICHNEN) and FIBU
sleep 0.2
press Escape

wait_for "3,5-Zoll-Diskette"
press Enter
wait_for "Diese Diskette ist voll."
"$demo/swap-diskette" A > "$WORK/swap.log" || fail "swap-diskette failed"
press Enter
wait_for "Bitte entnehmen."
"$demo/swap-diskette" a >> "$WORK/swap.log"
press Enter
wait_gone "Bitte entnehmen."
wait_for "3,5-Zoll-Diskette"
press Enter
wait_for "Bitte entnehmen."
"$demo/swap-diskette" A >> "$WORK/swap.log"
press Enter

wait_for "Bitte Etiketten einlegen."
type_text x
wait_for "Bitte Papier einlegen"
type_text " "
wait_for "Menge.........:"
press Enter
press Enter
wait_for "ZORVA ended with exit code 0."
wait_for "Press Enter to see the printer output"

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
has_line() { grep -qx -- "$2" <<< "$(iconv -f CP437 -t UTF-8 "$1" | tr -d '\r')"; }
has_line "$WORK/A-2/LIZENZ.CAD" "Lizenznummer:  20931-CAD" || fail "LIZENZ.CAD does not name the licence"
# The demo's listing after the run: each image with mdir's lines.
for text in "/shelf/A-1.img:" "/shelf/A-3.img:" "CAD      EXE" "LIZENZ   FIB" "PROTOKOL.TXT" "printer/LPT1/LPT1-0001.PRN"; do
  wait_for "$text" 5
done

press Enter
wait_for "⟨ESC C 8⟩"
# Page on until the delivery note shows, one page at a time: a key pressed
# before the pager has shown the last page could skip the note's page.
for ((page = 0; page < 12; page++)); do
  screen_has "Read it again with" && break
  screen_has "L I E F E R S C H E I N" && break
  before=$(screen_text)
  press Space
  wait_change "$before" || true
done
screen_has "L I E F E R S C H E I N" || screen_has "Read it again with" ||
  fail "the printer output was not shown"
press q
wait_for "Read it again with:"
wait_for "a PDF page a label or sheet"
# Seven labels (three diskettes, two addresses, the summary, a blank one),
# then two delivery notes and the customer sheet at 72 lines.
[ "$(pdfinfo "$demo/printouts.pdf" | awk '/^Pages:/ { print $2 }')" = 10 ] || fail "the PDF of the printouts is not 10 pages"
echo "PASS: run-demo --diskettes images"
