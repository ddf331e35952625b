#!/usr/bin/env bash
# A site for several operators: install-site --group makes its work data the
# group's (group-owned, group-writable, directories setgid, start scripts
# with umask 002) and leaves the rest root's; an account of the group passes
# the site check and runs a delivery, and what it made another account of
# the group can rewrite.
set -euo pipefail
# shellcheck source=tests/e2e/lib/e2e.bash
source "$(dirname "$0")/lib/e2e.bash"

group=users   # present on every Debian system; the accounts join it here only
getent group "$group" > /dev/null || { echo "operators: skipped, no group $group"; exit 77; }
command -v setpriv > /dev/null || { echo "operators: skipped, no setpriv"; exit 77; }
# An operator: nobody, with the group as its supplementary group.
as_operator() { setpriv --reuid=nobody --regid=nogroup --groups="$group" --reset-env env PATH=/usr/bin:/bin "$@"; }

chmod 755 "$WORK"
site="$WORK/site"
"$SOURCE_ROOT/install-site" "$site" --programs "$BUILD_DIR" --group "$group" > "$WORK/install.log" ||
  { cat "$WORK/install.log" >&2; fail "install-site --group failed"; }
[ "$(cat "$site/.group")" = "$group" ] || fail "the group is not remembered"
bad=$(find "$site" ! -group "$group" -printf '%p %M %g\n')
[ -z "$bad" ] || fail "not the group's: $bad"
# Group-writable are the work data alone; the rest is root's.
work=(c/ZORVA c/ZORVA/ZV1 c/ZORVA/ZV2 a b shelf lock printer/LPT1 printer/LPT2 ledger zorva.log)
bad=$(cd "$site" && find . -mindepth 1 -perm -g+w -printf '%P\n' | sort | comm -23 - <(printf '%s\n' "${work[@]}" | sort))
[ -z "$bad" ] || fail "group-writable, but no work data: $bad"
bad=$(cd "$site" && find "${work[@]}" -maxdepth 0 ! -perm -g+rw -printf '%p %M\n')
[ -z "$bad" ] || fail "work data that is not group-writable: $bad"
bad=$(find "$site" ! -user root -printf '%p %u\n')
[ -z "$bad" ] || fail "not root's: $bad"
bad=$(find "$site" -type d ! -perm -g+s -printf '%p %M\n')
[ -z "$bad" ] || fail "directories without setgid: $bad"
grep -qx 'umask 002   # new files stay writable for the group users' "$site/start-zorva" ||
  fail "start-zorva sets no umask: $(cat "$site/start-zorva")"

# The check passes for the operator, and fails for the same account outside
# the group.
as_operator "$site/check-site" > "$WORK/check.out" || fail "check-site as an operator: $(cat "$WORK/check.out")"
! grep -v '^✓ ' "$WORK/check.out" || fail "check-site as an operator: a line without ✓"
grep -qx "✓ drive A: $site/a: a directory with capacity=1457664, readable and writable for nobody" "$WORK/check.out" ||
  fail "check-site does not check for the operator: $(cat "$WORK/check.out")"
if setpriv --reuid=nobody --regid=nogroup --clear-groups "$site/check-site" > "$WORK/outside.out"; then
  fail "check-site passes for an account outside the group"
fi

# A delivery by the operator through start-zorva: it makes the customer file
# and the log group-writable, so a second run (root here, with the group's
# rights only through the group bits) can rewrite them.
printf '#!/bin/sh\nexit 0\n' > "$site/c/ZORVA/DRUCKEN.EXE"   # no printing here
printf '\r%.0s' {1..17} > "$WORK/keys"
printf 'J+\033\r\r' >> "$WORK/keys"
as_operator env DOS_CONSOLE=headless "$site/start-zorva" < "$WORK/keys" > "$WORK/run.out" 2>&1 ||
  fail "the operator's delivery: exit code $?: $(cat "$WORK/run.out")"
for f in c/ZORVA/ZORVA.KUN c/ZORVA/ZORVA.LS b/LIESMICH.TXT; do
  [ "$(stat -c '%U %G %A' "$site/$f")" = "nobody $group -rw-rw-r--" ] ||
    fail "$f: $(stat -c '%U %G %A' "$site/$f"), not nobody's, the group's and group-writable"
done
# The log install-site laid out for the group.
[ "$(stat -c '%G %A' "$site/zorva.log")" = "$group -rw-rw-r--" ] || fail "zorva.log: $(stat -c '%G %A' "$site/zorva.log")"
[ "$(grep -c 'end, exit code 0' "$site/zorva.log")" = 1 ] || fail "the log lacks the run: $(cat "$site/zorva.log")"
# Another operator of the group (a second account: daemon) rewrites them.
as_second() { setpriv --reuid=daemon --regid=nogroup --groups="$group" --reset-env env PATH=/usr/bin:/bin "$@"; }
rm -f "$site/b"/*
as_second env DOS_CONSOLE=headless "$site/start-zorva" < "$WORK/keys" > "$WORK/run2.out" 2>&1 ||
  fail "the second operator's delivery: exit code $?: $(cat "$WORK/run2.out")"
[ "$(grep -c 'end, exit code 0' "$site/zorva.log")" = 2 ] || fail "the log lacks the second run: $(cat "$site/zorva.log")"

test_pass "operators: a site of the group serves every account in it"
