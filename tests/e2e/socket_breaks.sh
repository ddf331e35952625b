#!/usr/bin/env bash
# Ctrl-Break (SIGINT) while a socket printer holds the program, in each of
# its waits: the connect to a port that gets no answer, a write to a printer
# that takes nothing, DRUCKEN's readiness loop on a refused port, and the
# end of a job the printer does not finish (DRUCKEN's close, KALIBRO's end).
# Each ends within a second of the signal with exit code 255 and the log of
# a Ctrl-Break, no device error in it. Then a job given up at its end is
# aborted: the printer, reading again, finds the connection reset.

# Strict from the first line: without its library the test stops instead of
# running on with an empty $WORK, which would put its files into /.
set -euo pipefail
source "$(dirname "$0")/lib/e2e.bash"
# shellcheck source=tests/e2e/lib/socket_printer.bash
source "$(dirname "$0")/lib/socket_printer.bash"

mkdir -p "$WORK/c"
cp "$BUILD_DIR/kalibro/KALIBRO.EXE" "$BUILD_DIR/drucken/DRUCKEN2.EXE" "$WORK/c/"
cp "$E2E_EXPECTED/ZORVA-edition2.KUN" "$WORK/c/ZORVA.KUN"
cp "$E2E_EXPECTED/ZORVA.AZ" "$E2E_EXPECTED/ZORVA.ETI" "$E2E_EXPECTED/ZORVA.LS" "$WORK/c/"
program_keys

syn_sent() { [ -n "$(ss -Htn state syn-sent dst "$SOCKET_TARGET")" ]; }
has_line() { grep -qx "$2" "$1"; }
has_text() { grep -qF "$2" "$1" 2>/dev/null; }
# The program's send queue to the printer stays full: it waits in a write.
stuck_writing() {
  local before after
  before=$(ss -Htn state established dst "$SOCKET_TARGET" | awk '{ print $2 }')
  sleep 0.2
  after=$(ss -Htn state established dst "$SOCKET_TARGET" | awk '{ print $2 }')
  [ -n "$before" ] && [ "$before" != 0 ] && [ "$before" = "$after" ]
}

# The readiness loop logs the printer's first failure, before the signal.
refused="LPT1 socket @: Connection refused (device error 152)"
# wait ; program ; keys ; printer mode ; which LPT is the socket ; timeout ;
# the signal once this holds ; logged before the break (@: HOST:PORT)
cases=(
  "connect;KALIBRO.EXE;;drops;2;30;syn_sent;"
  "write;KALIBRO.EXE;yes;silent;2;30;stuck_writing;"
  "close at KALIBRO's end;KALIBRO.EXE;x;keeps;2;30;has_line $WORK/status eof;"
  "close;DRUCKEN2.EXE;\\r\\r;keeps;1;30;has_line $WORK/status eof;"
  "readiness;DRUCKEN2.EXE;\\r\\r;refused;1;5;has_text $WORK/zorva.log (device error 152);$refused"
)
for row in "${cases[@]}"; do
  IFS=';' read -r wait program keys mode lpt timeout condition logged <<< "$row"
  rm -f "$WORK/job"
  if [ "$mode" = refused ]; then
    start_bad_printer drops "$WORK/status"
    finish_socket_printers  # the port is free again: a connect is refused
  else
    start_bad_printer "$mode" "$WORK/status" "$WORK/job"
  fi
  socket="socket $SOCKET_TARGET timeout=$timeout"
  if [ "$lpt" = 1 ]; then start_program "$program" "$keys" "$socket" "$WORK/lpt2.prn"
  else start_program "$program" "$keys" "$WORK/lpt1.prn" "$socket"; fi
  read -r -a until_cmd <<< "$condition"
  until_so "$wait" "${until_cmd[@]}"
  interrupt
  finish_socket_printers
  [ "$rc" = 255 ] || fail "$wait: exit code $rc, not 255 ($(cat "$WORK/stderr"))"
  [ "$took" -le 1000 ] || fail "$wait: ended $took ms after the signal"
  expected=$(printf '%s\n' 'start in C:\' ${logged:+"${logged/@/$SOCKET_TARGET}"} 'stopped by Ctrl-Break' 'end, exit code 255')
  [ "$(log_lines)" = "$expected" ] || fail "$wait: the log is: $(cat "$WORK/zorva.log")"
done

# A job the printer takes nothing more of at its end is aborted: the
# printer, reading again, gets less than the job and then the reset, as it
# would after the program said that the job failed.
start_bad_printer silent "$WORK/status"
start_program DRUCKEN2.EXE '\r\r' "socket $SOCKET_TARGET timeout=1" "$WORK/lpt2.prn"
await_end
kill -USR1 "${SOCKET_PIDS[-1]}"
for ((i = 0; i < 200; i++)); do grep -q '^read' "$WORK/status" && break; sleep 0.05; done
finish_socket_printers
[ "$rc" = 152 ] || fail "a job not taken: exit code $rc ($(cat "$WORK/stderr"))"
lost="took nothing for 1 s, the job is aborted, not printed"
expected=$(printf '%s\n' "Runtime error 152 at close LPT1." "DRUCKEN2.EXE: close LPT1: socket $SOCKET_TARGET: $lost" \
  "DRUCKEN2.EXE: see: zorva-check-site $WORK")
[ "$(cat "$WORK/stderr")" = "$expected" ] || fail "a job not taken: standard error is: $(cat "$WORK/stderr")"
expected=$(printf '%s\n' 'start in C:\' "LPT1 socket $SOCKET_TARGET: $lost (device error 152)" \
  "Runtime error 152 at close LPT1.; host: close LPT1: socket $SOCKET_TARGET: $lost" 'end, exit code 152')
[ "$(log_lines)" = "$expected" ] || fail "a job not taken: the log is: $(cat "$WORK/zorva.log")"
read -r _ got how < <(grep '^read' "$WORK/status" || echo "read ? none")
[ "$how" = reset ] && [ "$got" -lt "$(stat -c %s "$E2E_EXPECTED/LPT1-edition2.PRN")" ] ||
  fail "a job not taken was not aborted: the printer, reading again, got $got bytes, then $how"
test_pass "Ctrl-Break in every wait of a socket printer; a job not taken is aborted"
