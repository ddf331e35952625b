#!/usr/bin/env bash
# A pdf printer handing each finished PDF to a CUPS queue, as the README shows
# it: a CUPS server of the test's own on 127.0.0.1, a raw queue on an
# AppSocket device, and a listener on that socket that keeps what it gets,
# which must be the PDF byte for byte. Needs root (cupsd) and cups, socat.
set -euo pipefail
# shellcheck source=tests/e2e/lib/pass.bash
source "${SOURCE_ROOT:?}/tests/e2e/lib/pass.bash"
build=${BUILD_DIR:?}
expected=${SOURCE_ROOT:?}/tests/e2e/expected
for tool in cupsd lpadmin lp socat; do
  command -v "$tool" >/dev/null || { echo "cups_queue: $tool is missing (cups, cups-client, socat)" >&2; exit 1; }
done
if [ "$(id -u)" != 0 ]; then
  echo "cups_queue: skipped, cupsd needs root"
  exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/cups-queue-XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# The backend runs as lp: it must reach the spooled job.
chmod 755 "$work"

# free_port: a TCP port on 127.0.0.1 that nothing listens on.
free_port() {
  local port
  for ((port = 20000 + RANDOM % 20000; ; port++)); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
}
ipp_port=$(free_port)
socket_port=$(free_port)
[ "$socket_port" != "$ipp_port" ] || socket_port=$((ipp_port + 1))

cups=$work/cups
mkdir -p "$cups/etc/ppd" "$cups/spool/tmp" "$cups/cache" "$cups/state/certs" "$cups/log"
chmod -R 755 "$cups"
cat >"$cups/etc/cupsd.conf" <<EOF
Listen 127.0.0.1:$ipp_port
ServerName 127.0.0.1
LogLevel warn
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow from 127.0.0.1
</Location>
<Location /admin>
  Order allow,deny
  Allow from 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow from 127.0.0.1
  </Limit>
</Policy>
EOF
cat >"$cups/etc/cups-files.conf" <<EOF
ServerRoot $cups/etc
RequestRoot $cups/spool
TempDir $cups/spool/tmp
CacheDir $cups/cache
StateDir $cups/state
ErrorLog $cups/log/error_log
AccessLog $cups/log/access_log
PageLog $cups/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
Sandboxing Relaxed
EOF

# The office printer: whatever comes in on the socket, one file per job.
socat -u "TCP-LISTEN:$socket_port,bind=127.0.0.1,reuseaddr,fork" "SYSTEM:cat > $work/job-\$\$" &
pids+=($!)
cupsd -f -c "$cups/etc/cupsd.conf" -s "$cups/etc/cups-files.conf" &
pids+=($!)
for ((i = 0; i < 100; i++)); do
  (exec 3<>"/dev/tcp/127.0.0.1/$ipp_port") 2>/dev/null && break
  sleep 0.1
done
export CUPS_SERVER=127.0.0.1:$ipp_port
lpadmin -p office -E -v "socket://127.0.0.1:$socket_port" -m raw 2>"$work/lpadmin.err" ||
  { cat "$work/lpadmin.err" "$cups/log/error_log" >&2 2>/dev/null; echo "FAIL: lpadmin"; exit 1; }

# KALIBRO on a pdf printer that hands each job to the queue.
mkdir -p "$work/site/c" "$work/site/out"
printf 'C:  c\nLPT2  pdf out  |lp -d office\nLOG  zorva.log\n' >"$work/site/dosdrives.conf"
rc=0
(cd "$work/site/c" && printf 'x' | DOS_CONSOLE=headless DOSDRIVES=../dosdrives.conf "$build/kalibro/KALIBRO.EXE" \
  >/dev/null 2>"$work/stderr") || rc=$?
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
[ "$rc" = 0 ] || fail "KALIBRO: exit code $rc ($(cat "$work/stderr"))"
cmp -s "$work/site/out/LPT2-0001.PRN" "$expected/KALIBRO-1.PRN" || fail "the raw job differs"
pdf=$work/site/out/LPT2-0001.pdf
[ -s "$pdf" ] || fail "no PDF"
grep -q 'LPT2' "$work/site/zorva.log" && fail "reported: $(grep LPT2 "$work/site/zorva.log")"
got=""
for ((i = 0; i < 200; i++)); do
  for f in "$work"/job-*; do
    if [ -f "$f" ] && cmp -s "$f" "$pdf"; then got=$f; fi
  done
  [ -n "$got" ] && break
  sleep 0.1
done
[ -n "$got" ] || fail "the office printer did not get the PDF: $(ls -l "$work"/job-* 2>/dev/null; lpstat -o 2>&1; tail -5 "$cups/log/error_log" 2>/dev/null)"
echo "cups_queue: $failures failures"
[ "$failures" = 0 ] || exit 1
test_pass "cups_queue"
