#!/usr/bin/env bash
# A socket printer named by a host whose name server never answers (one on
# 127.0.0.X that reads the queries, seen through a mount namespace of this
# test's own with its own /etc/resolv.conf): the look-up is bounded by the
# printer's timeout, as the connect is, and a Ctrl-Break during it ends the
# program within a second, as anywhere.

# Strict from the first line: without its library the test stops instead of
# running on with an empty $WORK, which would put its files into /.
set -euo pipefail
source "$(dirname "$0")/lib/e2e.bash"
# shellcheck source=tests/e2e/lib/socket_printer.bash
source "$(dirname "$0")/lib/socket_printer.bash"

unshare -m true 2>/dev/null || { echo "SKIP: no mount namespaces here (unshare -m)"; exit 77; }
mkdir -p "$WORK/c"
cp "$BUILD_DIR/kalibro/KALIBRO.EXE" "$WORK/c/"
program_keys
start_bad_printer resolver "$WORK/queries"
printf 'nameserver %s\n' "$SOCKET_TARGET" > "$WORK/resolv.conf"
# The bind mount lives and dies with the namespace: nothing to undo.
# shellcheck disable=SC2016 # for the inner shell
PROGRAM_WRAPPER=(unshare -m sh -c 'mount --bind "$0" /etc/resolv.conf && exec "$@"' "$WORK/resolv.conf")
host=printer.zorva-test.example
asked() { grep -q '^query' "$WORK/queries"; }
# The label printer is LPT2; the program asks for the name at its first byte.
lookup_ms() {
  local t0
  until_so "the look-up" asked
  t0=$(date +%s%N)
  "$@"
  took=$((($(date +%s%N) - t0) / 1000000))
}

# No answer within timeout=1: not ready, from the look-up's start to the
# program's end within the timeout and a second.
start_program KALIBRO.EXE '' "$WORK/lpt1.prn" "socket $host:9100 timeout=1"
lookup_ms await_end
[ "$rc" = 152 ] || fail "no answer: exit code $rc ($(cat "$WORK/stderr"))"
[ "$took" -le 2000 ] || fail "no answer: the program ended $took ms after the look-up began (timeout=1)"
why="unknown host $host: no answer from the name service within the timeout"
expected=$(printf '%s\n' "Runtime error 152 at write LPT2." "KALIBRO.EXE: write LPT2: socket $host:9100: $why" \
  "KALIBRO.EXE: see: zorva-check-site $WORK")
[ "$(cat "$WORK/stderr")" = "$expected" ] || fail "no answer: standard error is: $(cat "$WORK/stderr")"
expected=$(printf '%s\n' 'start in C:\' "LPT2 socket $host:9100: $why (device error 152)" \
  "Runtime error 152 at write LPT2.; host: write LPT2: socket $host:9100: $why" 'end, exit code 152')
[ "$(log_lines)" = "$expected" ] || fail "no answer: the log is: $(cat "$WORK/zorva.log")"

# Ctrl-Break during a look-up that could take 30 s.
: > "$WORK/queries"
start_program KALIBRO.EXE '' "$WORK/lpt1.prn" "socket $host:9100 timeout=30"
until_so "the look-up" asked
interrupt
[ "$rc" = 255 ] || fail "Ctrl-Break: exit code $rc, not 255 ($(cat "$WORK/stderr"))"
[ "$took" -le 1000 ] || fail "Ctrl-Break: the program ended $took ms after the signal"
expected=$(printf '%s\n' 'start in C:\' 'stopped by Ctrl-Break' 'end, exit code 255')
[ "$(log_lines)" = "$expected" ] || fail "Ctrl-Break: the log is: $(cat "$WORK/zorva.log")"
test_pass "a name look-up bounded by the timeout, and Ctrl-Break during it"
