#!/usr/bin/env bash
# zorva-ledger ingest, list, show and files on fixture journals: a finished
# delivery, a killed run with a torn last line, a run still being written
# and a journal broken in its middle; ingest twice changes nothing; a
# database file that is not SQLite; wrong calls.
set -euo pipefail
# shellcheck source=tests/e2e/lib/e2e.bash
source "$SOURCE_ROOT/tests/e2e/lib/e2e.bash"
# shellcheck source=tests/ledger/lib/ledger.bash
source "$SOURCE_ROOT/tests/ledger/lib/ledger.bash"

site=$WORK/site
make_site "$site"
make_delivery_images
put_journal delivery.ndjson "$site/ledger"
put_journal killed.ndjson "$site/ledger"
# A run whose writer is alive: this shell.
running=0b1c2d3e-4f5a-4b6c-8d7e-8f9a0b1c2d04
printf '{"v":1,"run":"%s","t":"2027-01-05T09:00:00.000Z","pid":%d,"prog":"ZORVA.EXE","ev":"start","host":"%s","top":true}\n' \
  "$running" $$ "$(hostname)" > "$site/ledger/$running.ndjson"

expect_exit 0 "$LEDGER" --site "$site" ingest
grep -q "recorded as run .* (3f2a8c4e-1b7d-4c9a-9e2f-5a6b7c8d9e01): complete, 4 files on 2 diskettes" "$WORK/out" ||
  fail "the delivery is not recorded: $(cat "$WORK/out")"
grep -q "(7c1d2e3f-4a5b-4c6d-8e7f-901a2b3c4d02): incomplete, 2 files on 1 diskettes" "$WORK/out" ||
  fail "the killed run is not recorded as incomplete: $(cat "$WORK/out")"
grep -q "run $running is still being written: left for a later ingest" "$WORK/out" ||
  fail "the running journal is not left waiting: $(cat "$WORK/out")"
grep -q "7c1d2e3f-4a5b-4c6d-8e7f-901a2b3c4d02.ndjson: the last line is torn (cut off mid-write): skipped" "$WORK/err" ||
  fail "the torn line is not said: $(cat "$WORK/err")"
[ -f "$site/ledger/ledger.db" ] || fail "no ledger.db in the journal directory"

# The listing, exactly (csv: every column).
expect_exit 0 "$LEDGER" --site "$site" --format csv list
cat > "$WORK/want" <<'CSV'
id,uuid,started,status,customer,program,operator,workstation,diskettes,files
2,7c1d2e3f-4a5b-4c6d-8e7f-901a2b3c4d02,2027-01-03T09:00:00.000Z,incomplete,0815,ZORVA.EXE,bernd,HOST,1,2
1,3f2a8c4e-1b7d-4c9a-9e2f-5a6b7c8d9e01,2027-01-02T10:00:00.000Z,complete,4711,ZORVA.EXE,anna,werkbank1,2,4
CSV
sed -i "s/HOST/$(hostname)/" "$WORK/want"
tr -d '\r' < "$WORK/out" | cmp - "$WORK/want" || fail "list: $(cat "$WORK/out")"

# Ingest again: nothing changes, not even the ingest times.
sqlite3 "$site/ledger/ledger.db" .dump > "$WORK/dump1"
expect_exit 0 "$LEDGER" --site "$site" ingest
grep -q recorded "$WORK/out" && fail "a second ingest recorded again: $(cat "$WORK/out")"
sqlite3 "$site/ledger/ledger.db" .dump > "$WORK/dump2"
cmp -s "$WORK/dump1" "$WORK/dump2" || fail "a second ingest changed the ledger"

# The filters of list, each alone (the ids listed).
while IFS='|' read -r filter want; do
  # shellcheck disable=SC2086
  expect_exit 0 "$LEDGER" --site "$site" --format json list $filter
  got=$(jq -r '[.[].id] | join(",")' "$WORK/out")
  [ "$got" = "$want" ] || fail "list $filter gave runs '$got', not '$want'"
done <<'CASES'
--customer=4711|1
--status incomplete|2
--status complete|1
--since 2027-01-03|2
--until 2027-01-02|1
--until 2027-01-02T09:59|
--since 2027-01-02T10:00 --until 2027-01-03|2,1
--operator anna|1
--workstation werkbank1|1
--customer 9999|
--until 2027-01-02T10:00|1
--until 2026-12-31T23:59|
--since 2027-01-02T10:01|2
CASES

# show: by a UUID prefix and by id, the diskettes with "i von n", the
# module program's exit code; --files lists each file.
expect_exit 0 "$LEDGER" --site "$site" show 3f2a8c4e --files
for want in "customer:    4711" "status:      complete" "address:     4711 / Firma / Müller & Söhne GmbH" \
  "LIZENZ.EXE" "LPT1-0001.PRN"; do
  grep -qF "$want" "$WORK/out" || fail "show lacks '$want': $(cat "$WORK/out")"
done
grep -qE '^ +1  A:     1 +1 +2  image +1440  1A2B-3C4D +3' "$WORK/out" || fail "show: diskette 1: $(cat "$WORK/out")"
grep -qE 'C:\\ZORVA\\ZV1\\LIZENZ.EXE  4711  C:\\ZORVA\\ZV1 +7' "$WORK/out" || fail "show: the exit code 7: $(cat "$WORK/out")"
grep -q "WEG.TMP" "$WORK/out" && fail "show lists the erased WEG.TMP"
expect_exit 0 "$LEDGER" --site "$site" --format json show 1 --files
[ "$(jq -r '[.files[] | "\(.diskette)\(.dir)\\\(.name)"] | join(" ")' "$WORK/out")" = \
  '1\\LIESMICH.TXT 1\\PROG.EXE 1\SUB\HILFE.TXT 2\\DATEN.DAT' ] || fail "show --files: $(cat "$WORK/out")"
[ "$(jq -r '.diskettes[1] | "\(.number) von \(.total) \(.serial)"' "$WORK/out")" = "2 von 2 5E6F-7081" ] ||
  fail "show: diskette 2: $(cat "$WORK/out")"
expect_exit 0 "$LEDGER" --site "$site" --format json show 7c1d
[ "$(jq -r '.status, (.diskettes[0].files)' "$WORK/out" | tr '\n' ' ')" = "incomplete 2 " ] ||
  fail "show of the killed run: $(cat "$WORK/out")"
expect_exit 1 "$LEDGER" --site "$site" show ffff
expect_exit 3 "$LEDGER" --site "$site" show "3f2a'; DROP TABLE runs; --"
expect_exit 3 "$LEDGER" --site "$site" show

# files: who got this file? By hash, by name (any case), by customer.
prog=7d4bcce068f6e0372d7e3677d99aee72b62fb8a6df8e69f00fc39728db76a1ac
expect_exit 0 "$LEDGER" --site "$site" --format csv files --sha256 "$prog"
[ "$(tr -d '\r' < "$WORK/out" | cut -d, -f1,4,8,9 | tail -n +2 | tr '\n' ' ')" = '2,0815,\,PROG.EXE 1,4711,\,PROG.EXE ' ] ||
  fail "files --sha256: $(cat "$WORK/out")"
expect_exit 0 "$LEDGER" --site "$site" --format json files --name hilfe.txt
[ "$(jq -r '.[] | "\(.run) \(.dir) \(.number) \(.total)"' "$WORK/out")" = '1 \SUB 1 2' ] ||
  fail "files --name: $(cat "$WORK/out")"
expect_exit 0 "$LEDGER" --site "$site" files --customer 0815
[ "$(wc -l < "$WORK/out")" = 3 ] || fail "files --customer: $(cat "$WORK/out")"
expect_exit 1 "$LEDGER" --site "$site" files --name NICHTDA.TXT
expect_exit 3 "$LEDGER" --site "$site" files --sha256 1234
expect_exit 3 "$LEDGER" --site "$site" files --name A --customer 1

# A journal with a line broken in its middle is not taken, and said; the
# others stay.
put_journal broken.ndjson "$site/ledger"
expect_exit 4 "$LEDGER" --site "$site" ingest
grep -q "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c03.ndjson: line 2 is no JSON object: the journal is not taken" "$WORK/err" ||
  fail "the broken journal: $(cat "$WORK/err")"

# Links another account could plant in a group-writable journal directory
# are never followed: a journal, and the ledger file itself.
ln -s "$LEDGER_FIXTURES/delivery.ndjson" "$site/ledger/aaaaaaaa-0000-4000-8000-000000000000.ndjson"
expect_exit 4 "$LEDGER" --site "$site" ingest
grep -q "aaaaaaaa-0000-4000-8000-000000000000.ndjson: a symbolic link, not followed" "$WORK/err" ||
  fail "a linked journal: $(cat "$WORK/err")"
rm "$site/ledger/aaaaaaaa-0000-4000-8000-000000000000.ndjson"
ln -s "$WORK/elsewhere.db" "$WORK/linked.db"
expect_exit 4 "$LEDGER" --database "$WORK/linked.db" init
[ ! -e "$WORK/elsewhere.db" ] || fail "the ledger's link was followed"

# check: sound, one incomplete run, one journal waiting (the running one and the broken one).
expect_exit 0 "$LEDGER" --site "$site" check
grep -q "✓ the ledger is sound" "$WORK/out" || fail "check: $(cat "$WORK/out")"
grep -q "! run 2 (7c1d2e3f-4a5b-4c6d-8e7f-901a2b3c4d02, started 2027-01-03T09:00:00.000Z) is incomplete" "$WORK/out" ||
  fail "check: the incomplete run: $(cat "$WORK/out")"
grep -q "! 2 journals in $site/ledger are not in the ledger yet" "$WORK/out" || fail "check: waiting: $(cat "$WORK/out")"

# Wrong calls: usage (3), and a ledger file that is no SQLite database (4).
for call in "" "frobnicate" "list --bogus" "list --since yesterday" "list --until 2027-02-30" \
  "list --since 2027-01-02T25:00" "list --status done" \
  "--format xml list" "export 1" "export 1 --format pdf" "verify"; do
  # shellcheck disable=SC2086
  expect_exit 3 "$LEDGER" --site "$site" $call
done
expect_exit 0 "$LEDGER" --help
grep -q "^Usage: zorva-ledger" "$WORK/out" || fail "--help"
expect_exit 0 "$LEDGER" --version
grep -qx "zorva-ledger (ZORVA suite) [0-9.]*" "$WORK/out" || fail "--version: $(cat "$WORK/out")"
head -c 4096 /dev/urandom > "$WORK/not.db"
cp "$WORK/not.db" "$WORK/not.db.orig"
expect_exit 4 "$LEDGER" --database "$WORK/not.db" list
grep -q "file is not a database" "$WORK/err" || fail "not SQLite: $(cat "$WORK/err")"
cmp -s "$WORK/not.db" "$WORK/not.db.orig" || fail "the file that is no database was changed"
expect_exit 4 "$LEDGER" --database "$WORK/nothere.db" list
grep -q "No such file or directory (make one with: zorva-ledger init)" "$WORK/err" || fail "no ledger: $(cat "$WORK/err")"

test_pass "ledger ingest, list, show, files, check and bad input"
