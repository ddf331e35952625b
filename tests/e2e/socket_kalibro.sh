#!/usr/bin/env bash
# KALIBRO printing its test labels to a network printer (a socket printer, a
# listener on this host): one connection for the run, the bytes exact; the
# job ends with the program, which never closes its printer.

# Strict from the first line: without its library the test stops instead of
# running on with an empty $WORK, which would put its files into /.
set -euo pipefail
# shellcheck source=tests/e2e/lib/e2e.bash
source "$(dirname "$0")/lib/e2e.bash"
# shellcheck source=tests/e2e/lib/socket_printer.bash
source "$(dirname "$0")/lib/socket_printer.bash"

mkdir -p "$WORK/c"
cp "$BUILD_DIR/kalibro/KALIBRO.EXE" "$WORK/c/"
# keys ; expected labels
for row in "x;KALIBRO-1.PRN" '\r\rx;KALIBRO-3.PRN'; do
  IFS=';' read -r keys expected <<< "$row"
  start_socket_printer "$WORK/LPT2.PRN"
  printf 'C:    c\nLPT2  socket %s  timeout=5\nLOG   zorva.log\n' "$SOCKET_TARGET" > "$WORK/dosdrives.conf"
  rc=0
  (cd "$WORK/c" && printf "$keys" | DOS_CONSOLE=headless DOSDRIVES=../dosdrives.conf ./KALIBRO.EXE \
    > "$WORK/stdout" 2> "$WORK/stderr") || rc=$?
  [ "$rc" = 0 ] || fail "KALIBRO ($keys): exit code $rc ($(cat "$WORK/stderr"))"
  finish_socket_printers
  same_bytes "KALIBRO ($keys) on a socket printer" "$E2E_EXPECTED/$expected" "$WORK/LPT2.PRN"
  ! grep -q LPT2 "$WORK/zorva.log" || fail "KALIBRO ($keys): a printer failure logged: $(cat "$WORK/zorva.log")"
done
test_pass "KALIBRO on a socket printer"
