#!/usr/bin/env bash
# One run at a time per site. Two ZORVA starts on one site at the same time:
# the second is refused before any screen, with one line naming the holder,
# and the first's delivery is exactly that of a run alone; with
# ZORVA_LOCK_WAIT=1 the second waits and both deliveries come out whole, one
# after the other; a holder killed with kill -9 (in the middle of its
# DRUCKEN) frees the site. In a real terminal the refused start draws nothing.
set -euo pipefail
# shellcheck source=tests/e2e/lib/e2e.bash
source "$(dirname "$0")/lib/e2e.bash"
# shellcheck source=tests/e2e/lib/site_delivery.bash
source "$(dirname "$0")/lib/site_delivery.bash"
command -v flock > /dev/null || { echo "site_lock: skipped, no flock(1)"; exit 77; }

site="$WORK/site"
make_site "$site"
fill_library "$site/c/MODULE"
delivery_keys "$WORK/keys"
zorva_keys "$WORK/zorva.keys"
drucken_keys "$WORK/drucken.keys"
host=$(hostname)

# The words the holder pid left in the site's lock, as a refused or waiting
# start says them (a pattern).
# (ACCOUNT, default root).
holder_words() {
  printf '%s' "the site $site is in use by ${2:-root} on $host \\(ZORVA.EXE, pid $1\\) since [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"
}
# until_holds PID: until ZORVA pid has written its words into the lock.
until_holds() {
  local i
  for ((i = 0; i < 400; i++)); do
    grep -q " pid=$1 " "$site/lock/site" 2> /dev/null && return 0
    sleep 0.05
  done
  fail "ZORVA $1 never took the site's lock"
}
# A FIFO of keys held open here (descriptor 7), so that a ZORVA reading it
# waits at its first box until the keys are written.
open_keys() {
  rm -f "$WORK/held.keys"
  mkfifo "$WORK/held.keys"
  exec 7<> "$WORK/held.keys"
}
close_keys() { exec 7>&-; }

# --- A second start while the first holds the site: refused, the first
# delivers as it would alone.
open_keys
DATE_BEFORE=$(date +%-d.%-m.%Y)
start_delivery "$site" "$WORK/held.keys"
first=$(zorva_pid "$DELIVERY_PID")
until_holds "$first"
second="$WORK/second"
mkdir -p "$second"
rc=0
(cd "$site/c/ZORVA" && DOS_CONSOLE=headless DOS_SCREEN_DUMP="$second/dump" ./ZORVA.EXE < "$WORK/keys" \
   > "$second/out" 2> "$second/err" 7>&-) || rc=$?
[ "$rc" = 75 ] || fail "the second start ended with exit code $rc: $(cat "$second/err")"
grep -qxE "ZORVA\.EXE: not started: $(holder_words "$first") \(exit code 75; with ZORVA_LOCK_WAIT=1 it waits\)" "$second/err" &&
  [ "$(wc -l < "$second/err")" = 1 ] || fail "the second start said: $(cat "$second/err")"
[ ! -e "$second/dump" ] && [ ! -s "$second/out" ] || fail "the refused start drew a screen"
# KALIBRO wants the label printer that the run holds: refused as well.
rc=0
(cd "$site/c/ZORVA" && DOS_CONSOLE=headless ./KALIBRO.EXE < /dev/null > /dev/null 2> "$second/kalibro.err" 7>&-) || rc=$?
[ "$rc" = 75 ] && grep -qE "^KALIBRO\.EXE: not started: LPT2 of $(holder_words "$first") " "$second/kalibro.err" ||
  fail "KALIBRO beside the run: exit code $rc: $(cat "$second/kalibro.err")"
cat "$WORK/keys" >&7
close_keys
rc=$(wait_delivery "$site")
DATE_AFTER=$(date +%-d.%-m.%Y)
[ "$rc" = 0 ] || fail "the first delivery ended with exit code $rc: $(cat "$site.err")"
[ ! -s "$site.err" ] || fail "the first delivery said: $(cat "$site.err")"
check_delivery "$site" 1
# The refused starts left no line in the log.
[ "$(wc -l < "$site/zorva.log")" = 4 ] || fail "the log holds more than the run: $(cat "$site/zorva.log")"
[ ! -s "$site/lock/site" ] || fail "the lock still names a holder after the run: $(cat "$site/lock/site")"
take_delivery "$site"

# --- With ZORVA_LOCK_WAIT=1 the second start waits, says so on standard
# error only, and delivers once the first has ended.
open_keys
from=$(($(wc -l < "$site/zorva.log") + 1))
DATE_BEFORE=$(date +%-d.%-m.%Y)
start_delivery "$site" "$WORK/held.keys"
first=$(zorva_pid "$DELIVERY_PID")
until_holds "$first"
rm -f "$WORK/wait.keys"
mkfifo "$WORK/wait.keys"
exec 8<> "$WORK/wait.keys"
waiting="$WORK/waiting"
(cd "$site/c/ZORVA" && exec env DOS_CONSOLE=headless DOS_SCREEN_DUMP="$waiting.dump" ZORVA_LOCK_WAIT=1 \
   ./ZORVA.EXE < "$WORK/wait.keys" > "$waiting.out" 2> "$waiting.err" 7>&- 8>&-) &
waiter=$!
for ((i = 0; i < 400; i++)); do
  grep -qxE "ZORVA\.EXE: waiting: $(holder_words "$first")" "$waiting.err" && break
  sleep 0.05
done
grep -qxE "ZORVA\.EXE: waiting: $(holder_words "$first")" "$waiting.err" || fail "the waiting start said: $(cat "$waiting.err")"
kill -0 "$waiter" 2> /dev/null || fail "the waiting start did not wait"
cat "$WORK/keys" >&7
close_keys
rc=$(wait_delivery "$site")
DATE_AFTER=$(date +%-d.%-m.%Y)
[ "$rc" = 0 ] || fail "the first delivery ended with exit code $rc"
check_delivery "$site" "$from"
# Now the waiting one has the site (its log begins when it takes it): its
# turn once the diskette is out.
for ((i = 0; i < 400; i++)); do
  grep -qF "ZORVA.EXE[$waiter]: start" "$site/zorva.log" && break
  sleep 0.05
done
from=$(grep -nF "ZORVA.EXE[$waiter]: start" "$site/zorva.log" | cut -d: -f1) ||
  fail "the waiting start never took the site"
take_delivery "$site"
DATE_BEFORE=$(date +%-d.%-m.%Y)
cat "$WORK/keys" >&8
exec 8>&-
wait "$waiter" || fail "the waiting delivery ended with exit code $?: $(cat "$waiting.err")"
DATE_AFTER=$(date +%-d.%-m.%Y)
[ "$(wc -l < "$waiting.err")" = 1 ] || fail "the waiting start said more: $(cat "$waiting.err")"
check_delivery "$site" "$from"
take_delivery "$site"

# --- A holder killed with kill -9 while its DRUCKEN runs (and holds what it
# was handed): the site is free once the run is gone, and the next delivery
# is whole.
open_keys
start_delivery "$site" "$WORK/held.keys"
first=$(zorva_pid "$DELIVERY_PID")
until_holds "$first"
cat "$WORK/zorva.keys" >&7
drucken_runs() { [[ $(tail -n 1 "$site/zorva.log") == *"]: start in "* && $(tail -n 1 "$site/zorva.log") == *" DRUCKEN.EXE["* ]]; }
for ((i = 0; i < 400; i++)); do
  drucken_runs && break
  sleep 0.05
done
drucken_runs || fail "DRUCKEN did not start: $(tail -n 3 "$site/zorva.log")"
kill -9 "$first"
close_keys
wait_delivery "$site" > /dev/null
for ((i = 0; i < 400; i++)); do
  flock -n "$site/lock/site" true && flock -n "$site/lock/LPT1" true && break
  sleep 0.05
done
flock -n "$site/lock/site" true && flock -n "$site/lock/LPT1" true || fail "the killed run still holds the site"
rm -rf "$site/a"/* "$site/printer/LPT1"/*
from=$(($(wc -l < "$site/zorva.log") + 1))
DATE_BEFORE=$(date +%-d.%-m.%Y)
start_delivery "$site" "$WORK/keys"
rc=$(wait_delivery "$site")
DATE_AFTER=$(date +%-d.%-m.%Y)
[ "$rc" = 0 ] || fail "the delivery after the kill ended with exit code $rc: $(cat "$site.err")"
check_delivery "$site" "$from"
take_delivery "$site"

# --- In a real terminal: a start refused draws nothing, only its line.
open_keys
start_delivery "$site" "$WORK/held.keys"
first=$(zorva_pid "$DELIVERY_PID")
until_holds "$first"
start_in_terminal "$site/c/ZORVA" ./ZORVA.EXE
rc=$(wait_exit 30)
[ "$rc" = 75 ] || fail "the refused start in the terminal ended with exit code $rc"
# The line, wrapped at the terminal's width, and nothing after it.
refusal_shown() {
  grep -qxE "ZORVA\.EXE: not started: $(holder_words "$first") \(exit code 75; with ZORVA_LOCK_WAIT=1 it waits\)" \
    <<< "$(screen_text | tr -d '\n')"
}
eventually refusal_shown || fail "the terminal shows more or other than the line: $(screen_text)"
cat "$WORK/keys" >&7
close_keys
[ "$(wait_delivery "$site")" = 0 ] || fail "the holder's delivery failed beside the terminal's start"

# --- Two operators of a group site: the second is refused with the first
# named, and the first delivers as it would alone.
group=users
if getent group "$group" > /dev/null && command -v setpriv > /dev/null; then
  chmod 755 "$WORK"
  site="$WORK/group"
  "$SOURCE_ROOT/install-site" "$site" --edition 1 --programs "$BUILD_DIR" --group "$group" > "$WORK/install.log" ||
    { cat "$WORK/install.log" >&2; fail "install-site --group failed"; }
  cp "$E2E_FIXTURES/ZORVA.INI" "$E2E_FIXTURES/STEMPEL.EXE" "$E2E_FIXTURES/ENDE.EXE" "$site/c/ZORVA/"
  fill_library "$site/c/MODULE"
  chgrp -R "$group" "$site/c" && chmod -R g+w "$site/c"
  umask 002
  as_first=(setpriv --reuid=nobody --regid=nogroup --groups="$group")
  open_keys
  DATE_BEFORE=$(date +%-d.%-m.%Y)
  start_delivery "$site" "$WORK/held.keys" "${as_first[@]}"
  first=$(zorva_pid "$DELIVERY_PID")
  until_holds "$first"
  rc=0
  (cd "$site/c/ZORVA" && setpriv --reuid=daemon --regid=nogroup --groups="$group" env DOS_CONSOLE=headless \
     ./ZORVA.EXE < "$WORK/keys" > /dev/null 2> "$WORK/daemon.err" 7>&-) || rc=$?
  [ "$rc" = 75 ] && grep -qxE "ZORVA\.EXE: not started: $(holder_words "$first" nobody) \(exit code 75; with ZORVA_LOCK_WAIT=1 it waits\)" "$WORK/daemon.err" ||
    fail "the second operator: exit code $rc: $(cat "$WORK/daemon.err")"
  cat "$WORK/keys" >&7
  close_keys
  rc=$(wait_delivery "$site")
  DATE_AFTER=$(date +%-d.%-m.%Y)
  [ "$rc" = 0 ] || fail "the first operator's delivery: exit code $rc: $(cat "$site.err")"
  check_delivery "$site" "$(($(wc -l < "$site/zorva.log") - 3))"
  [ "$(stat -c %U "$site/c/ZORVA/ZORVA.KUN")" = nobody ] || fail "the delivery was not the first operator's"
  umask 022
else
  echo "site_lock: no group $group or no setpriv: the case of two operator accounts left out"
fi

test_pass "site_lock: one run at a time, the second refused with the holder named or waiting, a killed holder frees the site"
