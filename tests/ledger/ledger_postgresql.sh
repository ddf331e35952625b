#!/usr/bin/env bash
# zorva-ledger on PostgreSQL, named by the site's ledger.conf: init,
# ingest (twice: nothing changes), list, verify, check, migrate; a
# connection string with a password is refused; a server that is down is
# an error (4) in the host's words, and the journals wait.
set -euo pipefail
# shellcheck source=tests/e2e/lib/e2e.bash
source "$SOURCE_ROOT/tests/e2e/lib/e2e.bash"
# shellcheck source=tests/ledger/lib/ledger.bash
source "$SOURCE_ROOT/tests/ledger/lib/ledger.bash"
trap 'pg_stop; e2e_cleanup' EXIT
pg_start
psql() { "$PG_BIN/psql" -X -q -A -t -d "$PG_CONN" "$@"; }

site=$WORK/site
make_site "$site"
make_delivery_images
put_journal delivery.ndjson "$site/ledger"
printf '# the ledger of every workstation\ndatabase = %s\n' "$PG_CONN" > "$site/ledger.conf"

expect_exit 4 "$LEDGER" --site "$site" list
grep -q "has no schema yet: run zorva-ledger init" "$WORK/err" || fail "list before init: $(cat "$WORK/err")"
expect_exit 0 "$LEDGER" --site "$site" init
grep -q "is ready (schema version 1)" "$WORK/out" || fail "init: $(cat "$WORK/out")"
[ "$(psql -c 'SELECT version FROM schema_version')" = 1 ] || fail "schema_version"
expect_exit 0 "$LEDGER" --site "$site" init
grep -q "is there already" "$WORK/out" || fail "init again: $(cat "$WORK/out")"
expect_exit 0 "$LEDGER" --site "$site" migrate
grep -q "schema version 1, as it was" "$WORK/out" || fail "migrate: $(cat "$WORK/out")"

expect_exit 0 "$LEDGER" --site "$site" ingest
grep -q "complete, 4 files on 2 diskettes" "$WORK/out" || fail "ingest: $(cat "$WORK/out")"
tables="runs diskettes files contents children printouts positions modules"
counts() { for t in $tables; do printf '%s=%s ' "$t" "$(psql -c "SELECT COUNT(*) FROM $t")"; done; }
[ "$(counts)" = "runs=1 diskettes=2 files=4 contents=4 children=2 printouts=1 positions=1 modules=1 " ] ||
  fail "the ledger holds $(counts)"
# Named explicitly, the journal is known as well.
expect_exit 0 "$LEDGER" --site "$site" ingest "$site"/ledger/*.ndjson
[ "$(counts)" = "runs=1 diskettes=2 files=4 contents=4 children=2 printouts=1 positions=1 modules=1 " ] ||
  fail "a second ingest changed the ledger: $(counts)"

expect_exit 0 "$LEDGER" --site "$site" verify "$WORK/disk1.img"
grep -q "customer 4711 Müller & Söhne GmbH, group 1, Diskette 1 von 2$" "$WORK/out" || fail "verify: $(cat "$WORK/out")"
[ "$(psql -c "SELECT result || ' ' || kind FROM verifications")" = "match image" ] || fail "the verification kept"
expect_exit 0 "$LEDGER" --site "$site" check
grep -q "✓ PostgreSQL database postgres on $PG_DIR: schema version 1" "$WORK/out" || fail "check: $(cat "$WORK/out")"

# Passwords come from .pgpass or peer authentication, never from a string.
for conn in "postgresql://postgres:geheim@localhost/zorva" "host=/tmp password=geheim dbname=zorva"; do
  printf 'database = %s\n' "$conn" > "$site/ledger.conf"
  expect_exit 4 "$LEDGER" --site "$site" list
  grep -q "ledger.conf line 1: the connection string carries a password; put it in ~/.pgpass" "$WORK/err" ||
    fail "a password in ledger.conf: $(cat "$WORK/err")"
  grep -q geheim "$WORK/err" && fail "the password is shown: $(cat "$WORK/err")"
  expect_exit 4 "$LEDGER" --database "$conn" list
  grep -q "carries a password" "$WORK/err" || fail "a password in --database: $(cat "$WORK/err")"
done
printf 'database = %s\n' "$PG_CONN" > "$site/ledger.conf"

# The server down: exit 4 with libpq's words, one line, and the journal waits.
pg_stop
make_journals "$site/ledger" 1 3333
expect_exit 4 "$LEDGER" --site "$site" ingest -q
[ "$(wc -l < "$WORK/err")" = 1 ] || fail "more than one line: $(cat "$WORK/err")"
grep -q "cannot reach the ledger database: .*No such file or directory.*; the journals wait in $site/ledger$" "$WORK/err" ||
  fail "server down: $(cat "$WORK/err")"

test_pass "ledger on PostgreSQL: init, ingest, verify, check, passwords refused, server down"
