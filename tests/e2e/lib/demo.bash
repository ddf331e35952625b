# The demo's delivery and its end, shared by the run-demo tests: sourced
# after e2e.bash.

# has_line FILE LINE: FILE (CP437, CR LF) has LINE as one of its lines.
has_line() { grep -qx -- "$2" <<< "$(iconv -f CP437 -t UTF-8 "$1" | tr -d '\r')"; }

# demo_delivery DIR RUN-DEMO-ARGS...: ./run-demo lays out DIR and starts
# ZORVA in the terminal; the group that needs two diskettes (changed with
# the demo's swap-diskette while ZORVA waits) and one more group are
# delivered, up to the demo's offer to show the printer output.
demo_delivery() {
  local demo=$1
  shift
  # 70 rows: room for the whole listing after the run.
  E2E_ROWS=70 start_in_terminal "$SOURCE_ROOT" ./run-demo "$demo" --programs "$BUILD_DIR" "$@"
  wait_for "Press Enter to start ZORVA"
  grep -q "ZEICHNEN" "$demo/c/ZORVA/ZORVA.INI" || fail "the demo has no catalogue"
  press Enter

  wait_for "ZORVA V 1.0"
  press Enter
  wait_for "Kundennummer/Lizenznummer"
  local value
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
  type_seen ++++    # CADBASIS, CADSYMB, CADPLOT (group ZEICHNEN) and FIBU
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
}

# demo_printouts DIR: the printer output in the pager, paged on to the
# delivery note, and the PDF of the printouts the demo names at its end.
demo_printouts() {
  local demo=$1 page before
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
}
