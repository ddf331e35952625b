#!/usr/bin/env bash
# Two keys in a real terminal, as an operator types them: cursor down at
# "Sind alle Eingaben korrekt? (J/N)" is one answer (its 0) and one key of
# the form again (its scan code 80, "P"), and a Ctrl-Z typed into a
# delivery-note designation is refused, so that ZORVA.LS keeps its lines.
# ZORVA.KUN and ZORVA.LS are compared byte for byte.
set -euo pipefail
# shellcheck source=tests/e2e/lib/e2e.bash
source "$(dirname "$0")/lib/e2e.bash"

site="$WORK/site"
prog="$site/c/ZORVA"
"$SOURCE_ROOT/install-site" "$site" --edition 2 --programs "$BUILD_DIR" > "$WORK/install.log" ||
  { cat "$WORK/install.log" >&2; fail "install-site failed"; }

start_in_terminal "$prog" ./ZORVA.EXE
wait_for "ZORVA V 1.0"
press Enter
wait_for "Kundennummer/Lizenznummer"
type_text 12
for _ in $(seq 16); do press Enter; done
wait_for "Sind alle Eingaben korrekt? (J/N)"
press Down
wait_gone "Sind alle Eingaben korrekt? (J/N)"
for _ in $(seq 16); do press Enter; done
wait_for "Sind alle Eingaben korrekt? (J/N)"
type_text J
wait_for "Auswahl mit Cursortasten"
press Escape

wait_for "Menge.........:"
press Enter                  # quantity 1 as offered
wait_for "Bezeichnung...:"
type_text Ab
press C-z
type_text Cd
press Enter
press Enter                  # quantity 1 again
field Danach
press BSpace
press Enter                  # an empty quantity ends the input
rc=$(wait_exit 60)
[ "$rc" = 0 ] || fail "ZORVA ended with exit code $rc"

printf '12P\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n5\r\n\r\n\r\n\r\n1\r\n2\r\n\r\n\r\n' > "$WORK/kun"
same_bytes ZORVA.KUN "$WORK/kun" "$prog/ZORVA.KUN"
printf ' 0 Disketten mit folgendem Inhalt:\r\n 1 AbCd\r\n 1 Danach\r\n' > "$WORK/ls"
same_bytes ZORVA.LS "$WORK/ls" "$prog/ZORVA.LS"
test_pass "keys_tmux: cursor down answers the question with one code, a designation takes no Ctrl-Z"
