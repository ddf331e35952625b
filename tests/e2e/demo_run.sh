#!/usr/bin/env bash
# ./run-demo as a new user meets it, in a real terminal: the demo is laid out,
# a delivery of the group that needs two diskettes and one more group goes
# through, the diskettes are changed with the demo's swap-diskette, and at the
# end the demo lists the diskettes and shows the printer output.

# Strict from the first line: without its library the test stops instead of
# running on with an empty $WORK, which would put its files into /.
set -euo pipefail
source "$(dirname "$0")/lib/e2e.bash"

demo="$WORK/demo"
E2E_ROWS=70   # room for the whole listing after the run
start_in_terminal "$SOURCE_ROOT" ./run-demo "$demo" --programs "$BUILD_DIR"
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

expect_dir_listing "$demo/shelf/A-1" AUSGABE.CFG CAD.CFG CAD.EXE CAD.OVL
expect_dir_listing "$demo/shelf/A-2" ELEKTRO.SYM HPGL.TAB LIESMICH.TXT LIZENZ.CAD PLOTTER.DRV SYMBOLE.IDX
expect_dir_listing "$demo/shelf/A-3" FIBU.EXE FIBU.TXT KONTEN.DAT LIZENZ.FIB
expect_dir_listing "$demo/a"
cmp -s "$demo/shelf/A-1/CAD.EXE" "$demo/c/MODULE/CADBASIS/CAD.EXE" || fail "CAD.EXE was not copied whole"
# The module programs' work, from the customer data (CP437 on the diskette).
has_line() { grep -qx -- "$2" <<< "$(iconv -f CP437 -t UTF-8 "$1" | tr -d '\r')"; }
has_line "$demo/shelf/A-2/LIZENZ.CAD" "Lizenznummer:  20931-CAD" || fail "LIZENZ.CAD does not name the licence"
has_line "$demo/shelf/A-2/LIZENZ.CAD" "Lizenznehmer:  Jörg Weiß" || fail "LIZENZ.CAD does not name the customer"
has_line "$demo/shelf/A-1/AUSGABE.CFG" "Typ=HP5" || fail "AUSGABE.CFG does not name the printer"
grep -q -- "Kunde 20931 .* 3 Disketten$" <<< "$(iconv -f CP437 -t UTF-8 "$demo/c/ZORVA/PROTOKOL.TXT" | tr -d '\r')" ||
  fail "no protocol line"
for text in "/shelf/A-2:" "LIZENZ.FIB" "PROTOKOL.TXT" "printer/LPT1/LPT1-0001.PRN"; do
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
echo "PASS: run-demo"
