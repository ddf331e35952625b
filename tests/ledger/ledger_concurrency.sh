#!/usr/bin/env bash
# Two workstations (two sites on one ledger) and two operators (two
# ingesters of one site) at the same time, into one SQLite file and into one
# PostgreSQL ledger: nothing lost, nothing recorded twice.
set -euo pipefail
# shellcheck source=tests/e2e/lib/e2e.bash
source "$SOURCE_ROOT/tests/e2e/lib/e2e.bash"
# shellcheck source=tests/ledger/lib/ledger.bash
source "$SOURCE_ROOT/tests/ledger/lib/ledger.bash"
trap 'pg_stop; e2e_cleanup' EXIT
pg_start

runs=40
for backend in sqlite postgresql; do
  one=$WORK/$backend/one two=$WORK/$backend/two
  make_site "$one"
  make_site "$two"
  make_journals "$one/ledger" "$runs" 1111
  make_journals "$two/ledger" "$runs" 2222
  if [ "$backend" = sqlite ]; then
    target=$WORK/$backend/shared.db
  else
    target=$PG_CONN
  fi
  printf 'database = %s\n' "$target" | tee "$one/ledger.conf" > "$two/ledger.conf"
  # A fresh ledger: the first writers make its schema between them.
  pids=()
  for site in "$one" "$one" "$two" "$two"; do
    "$LEDGER" --site "$site" ingest -q > "$WORK/$backend.$RANDOM.log" 2>&1 & pids+=($!)
  done
  for pid in "${pids[@]}"; do
    wait "$pid" || { cat "$WORK/$backend".*.log >&2; fail "$backend: an ingester failed"; }
  done
  count() { "$LEDGER" --site "$one" --format csv list "$@" | tail -n +2 | wc -l; }
  [ "$(count)" = $((2 * runs)) ] || fail "$backend: $(count) runs, not $((2 * runs))"
  expect_exit 0 "$LEDGER" --site "$one" --format json files --sha256 \
    7d4bcce068f6e0372d7e3677d99aee72b62fb8a6df8e69f00fc39728db76a1ac
  [ "$(jq length "$WORK/out")" = $((2 * runs)) ] || fail "$backend: PROG.EXE held $(jq length "$WORK/out") times"
  [ "$(jq '[.[].run] | unique | length' "$WORK/out")" = $((2 * runs)) ] || fail "$backend: a run holds PROG.EXE twice"
  for customer in 11111 2222$runs; do
    [ "$(count --customer "$customer")" = 1 ] || fail "$backend: customer $customer: $(count --customer "$customer") runs"
  done
  expect_exit 0 "$LEDGER" --site "$two" check
  grep -q "✓ the ledger is sound" "$WORK/out" || fail "$backend: check: $(cat "$WORK/out")"
done

test_pass "ledger: concurrent ingesters into SQLite and PostgreSQL lose and double nothing"
