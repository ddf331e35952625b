#!/usr/bin/env bash
# The ledger in a site laid out by install-site: its zorva-ledger, the
# start script that ingests before and after ZORVA without changing ZORVA's
# exit code (an unreachable database says one line), and check-site's
# look at the journal directory and the database, which changes nothing.
set -euo pipefail
# shellcheck source=tests/e2e/lib/e2e.bash
source "$SOURCE_ROOT/tests/e2e/lib/e2e.bash"
# shellcheck source=tests/ledger/lib/ledger.bash
source "$SOURCE_ROOT/tests/ledger/lib/ledger.bash"

site=$WORK/site
"$SOURCE_ROOT/install-site" "$site" --programs "$BUILD_DIR" > "$WORK/install.out" 2>&1 ||
  fail "install-site: $(cat "$WORK/install.out")"
[ -x "$site/zorva-ledger" ] || fail "install-site left no zorva-ledger"
cmp -s "$site/zorva-ledger" "$LEDGER" || fail "the site's zorva-ledger is not the build's"

# ZORVA headless with no keys ends at once with Ctrl-Break (255); the
# start script ingests the journal waiting from a killed run before it.
mkdir -p "$site/ledger"
put_journal killed.ndjson "$site/ledger"
rc=0
DOS_CONSOLE=headless "$site/start-zorva" < /dev/null > "$WORK/start.out" 2> "$WORK/start.err" || rc=$?
[ "$rc" = 255 ] || fail "start-zorva ended with $rc, not ZORVA's 255: $(cat "$WORK/start.err")"
grep -q "the last line is torn" "$WORK/start.err" || fail "start-zorva: $(cat "$WORK/start.err")"
expect_exit 0 "$site/zorva-ledger" --format csv list --status incomplete
[ "$(tail -n +2 "$WORK/out" | cut -d, -f2)" = 7c1d2e3f-4a5b-4c6d-8e7f-901a2b3c4d02 ] ||
  fail "the killed run was not taken in by start-zorva: $(cat "$WORK/out")"

# check-site: the journal directory and the ledger, looked at without a change.
listing() { find "$site" -printf '%p %s %T@ %m\n' | sort; }
check() {
  listing > "$WORK/before"
  local rc=0
  "$site/check-site" > "$WORK/check.out" 2>&1 || rc=$?
  listing > "$WORK/after"
  cmp -s "$WORK/before" "$WORK/after" || fail "check-site changed the site: $(diff "$WORK/before" "$WORK/after")"
  [ "$rc" = "$1" ] || fail "check-site ended with $rc, not $1: $(cat "$WORK/check.out")"
  grep -qxF -- "$2" "$WORK/check.out" || fail "check-site: no line '$2' in: $(cat "$WORK/check.out")"
}
check 0 "✓ the ledger $site/ledger/ledger.db: schema version 1, reachable for $(id -un)"
grep -qxF "✓ the journal directory $site/ledger: writable for $(id -un)" "$WORK/check.out" ||
  fail "check-site: the journal directory: $(cat "$WORK/check.out")"
mv "$site/ledger/ledger.db" "$WORK/ledger.db"
check 0 "✓ the ledger $site/ledger/ledger.db: made at the first ingest"
head -c 2048 /dev/urandom > "$site/ledger/ledger.db"
check 1 "✗ the ledger $site/ledger/ledger.db cannot be used: the ledger $site/ledger/ledger.db: file is not a database; move the file away; the next ingest makes a new ledger"
sqlite3 "$site/ledger/ledger.db.new" 'CREATE TABLE schema_version (version INTEGER); INSERT INTO schema_version VALUES (0)'
rm "$site/ledger/ledger.db"
mv "$site/ledger/ledger.db.new" "$site/ledger/ledger.db"
check 1 "✗ the ledger $site/ledger/ledger.db: schema version 0, zorva-ledger needs 1; make it: zorva-ledger --site $site init"
rm "$site/ledger/ledger.db"
rmdir "$site/ledger" 2>/dev/null || rm -rf "$site/ledger"
printf 'database = ledger/ledger.db\n' > "$site/ledger.conf"
check 1 "✗ the journal directory $site/ledger is missing: the programs journal nothing; make it: mkdir $site/ledger (zorva-install-site $site makes it)"

# A PostgreSQL ledger that cannot be reached: check-site says so; start-zorva
# says one line and keeps ZORVA's exit code; the journal waits.
mkdir -p "$site/ledger"
printf 'database = host=%s/nosocket dbname=zorva\n' "$WORK" > "$site/ledger.conf"
check 1 "✗ the ledger database cannot be used: cannot reach the ledger database: connection to server on socket \"$WORK/nosocket/.s.PGSQL.5432\" failed: No such file or directory Is the server running locally and accepting connections on that socket?; start the server, or correct $site/ledger.conf (zorva-ledger(1))"
put_journal delivery.ndjson "$site/ledger"
rc=0
DOS_CONSOLE=headless "$site/start-zorva" < /dev/null > "$WORK/start.out" 2> "$WORK/start.err" || rc=$?
[ "$rc" = 255 ] || fail "start-zorva ended with $rc, not ZORVA's 255"
[ "$(grep -c 'zorva-ledger: cannot reach the ledger database' "$WORK/start.err")" = 2 ] ||
  fail "not one line before and one after ZORVA: $(cat "$WORK/start.err")"
[ -f "$site/ledger/3f2a8c4e-1b7d-4c9a-9e2f-5a6b7c8d9e01.ndjson" ] || fail "the journal did not wait"

# Started in a directory removed since, the search for the site ends (it once
# went on for ever).
mkdir "$WORK/gone"
rc=0
(cd "$WORK/gone" && rmdir "$WORK/gone" && exec env -u DOSDRIVES timeout 60 "$LEDGER" list) \
  > "$WORK/gone.out" 2>&1 || rc=$?
[ "$rc" = 4 ] || fail "zorva-ledger in a removed directory ended with $rc: $(cat "$WORK/gone.out")"
grep -q "no site found" "$WORK/gone.out" || fail "zorva-ledger in a removed directory: $(cat "$WORK/gone.out")"

test_pass "ledger in a site: start-zorva hooks, check-site's ledger lines"
