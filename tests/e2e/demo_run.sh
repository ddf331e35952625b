#!/usr/bin/env bash
# ./run-demo as a new user meets it, in a real terminal: the demo is laid out,
# a delivery of the group that needs two diskettes and one more group goes
# through, the diskettes are changed with the demo's swap-diskette, and at the
# end the demo lists the diskettes and shows the printer output.

# Strict from the first line: without its library the test stops instead of
# running on with an empty $WORK, which would put its files into /.
set -euo pipefail
# shellcheck source=tests/e2e/lib/e2e.bash
source "$(dirname "$0")/lib/e2e.bash"
# shellcheck source=tests/e2e/lib/demo.bash
source "$(dirname "$0")/lib/demo.bash"

demo="$WORK/demo"
demo_delivery "$demo"

expect_dir_listing "$demo/shelf/A-1" AUSGABE.CFG CAD.CFG CAD.EXE CAD.OVL
expect_dir_listing "$demo/shelf/A-2" ELEKTRO.SYM HPGL.TAB LIESMICH.TXT LIZENZ.CAD PLOTTER.DRV SYMBOLE.IDX
expect_dir_listing "$demo/shelf/A-3" FIBU.EXE FIBU.TXT KONTEN.DAT LIZENZ.FIB
expect_dir_listing "$demo/a"
cmp -s "$demo/shelf/A-1/CAD.EXE" "$demo/c/MODULE/CADBASIS/CAD.EXE" || fail "CAD.EXE was not copied whole"
# The module programs' work, from the customer data (CP437 on the diskette).
has_line "$demo/shelf/A-2/LIZENZ.CAD" "Lizenznummer:  20931-CAD" || fail "LIZENZ.CAD does not name the licence"
has_line "$demo/shelf/A-2/LIZENZ.CAD" "Lizenznehmer:  Jörg Weiß" || fail "LIZENZ.CAD does not name the customer"
has_line "$demo/shelf/A-1/AUSGABE.CFG" "Typ=HP5" || fail "AUSGABE.CFG does not name the printer"
grep -q -- "Kunde 20931 .* 3 Disketten$" <<< "$(iconv -f CP437 -t UTF-8 "$demo/c/ZORVA/PROTOKOL.TXT" | tr -d '\r')" ||
  fail "no protocol line"
for text in "/shelf/A-2:" "LIZENZ.FIB" "PROTOKOL.TXT" "printer/LPT1/LPT1-0001.PRN"; do
  wait_for "$text" 5
done

demo_printouts "$demo"
test_pass "run-demo"
