#!/usr/bin/env bash
# The delivery ledger's speed, each beside a peer that does the same work
# with the sqlite3 shell:
#   - verify of a 1.44 MB image (files only, no whole-medium match) against
#     a ledger of 10,000 runs and 600,000 files: goal 50 ms for the process
#   - ingest of one run of 20,000 files: goal 2 s
#   - list of 10,000 runs: goal 100 ms
#
#   bench/ledger.sh [BUILD_DIR]     (default: build-run-bench, Release, no sanitizers)
#
# RUNS=10000 FILES=60 (files per run) BIG=20000 BENCH_ROUNDS=5 change the shape.
# Prints the median of the rounds of each, and the ratio to its peer.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-run-bench}
runs=${RUNS:-10000} per=${FILES:-60} big=${BIG:-20000} rounds=${BENCH_ROUNDS:-5}
export PATH="$PATH:/usr/sbin:/sbin" MTOOLS_SKIP_CHECK=1
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZORVA_SANITIZE=OFF -DZORVA_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j 6 --target zorva-ledger >/dev/null
ledger=$build/ledger/zorva-ledger
work=$(mktemp -d "${TMPDIR:-/tmp}/zorva-bench-ledger.XXXXXX")
trap 'rm -rf "$work"' EXIT
db=$work/ledger.db

# median_ms COMMAND...: the median of the rounds, in milliseconds.
median_ms() {
  local t0 t1 all=()
  for _ in $(seq "$rounds"); do
    t0=$(date +%s%N)
    "$@" >/dev/null || true  # verify ends with 1 or 2 for differences
    t1=$(date +%s%N)
    all+=($(((t1 - t0) / 1000000)))
  done
  printf '%s\n' "${all[@]}" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2)}'
}
report() {  # WHAT MS GOAL PEER-MS
  printf '%-44s %6d ms  (goal %d ms)  peer %6d ms  ratio %s\n' "$1" "$2" "$3" "$4" \
    "$(awk -v a="$2" -v b="$4" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
}

# The ledger: RUNS runs of FILES files each on one diskette, made in SQL (an
# ingest of each would take long and measure nothing here). Every run has
# its own contents, as every customer's licence files differ, and all share
# five common files.
"$ledger" --database "$db" init >/dev/null
sqlite3 "$db" <<SQL
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $runs)
INSERT INTO runs (id, uuid, program, host, operator, started, status, customer, ingested)
SELECT i, printf('%08x-0000-4000-8000-%012x', i, i), 'ZORVA.EXE', 'werkbank' || (i % 3),
       'op' || (i % 7), printf('2027-01-%02dT%02d:%02d:00.000Z', 1 + i % 28, i % 24, i % 60),
       'complete', printf('%d', 1000 + i % 500), '2027-02-01T00:00:00.000Z' FROM n;
INSERT INTO diskettes (id, run_id, seq, drive, grp, number, total, kind, format, sha256)
SELECT id, id, 1, 'A:', '1', 1, 1, 'image', 1440, printf('%064x', id) FROM runs;
WITH RECURSIVE f(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM f WHERE k < $per - 1)
INSERT INTO contents (sha256, sha1, size)
SELECT DISTINCT CASE WHEN k < 5 THEN printf('c%063x', k) ELSE printf('%032x%032x', r.id, k) END,
       printf('%040x', k), 1000 FROM runs r, f;
WITH RECURSIVE f(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM f WHERE k < $per - 1)
INSERT INTO files (diskette_id, run_id, dir, name, attr, size, dos_date, dos_time, sha256)
SELECT r.id, r.id, '\\', printf('F%05d.DAT', k), 32, 1000, 24098, 20480,
       CASE WHEN k < 5 THEN printf('c%063x', k) ELSE printf('%032x%032x', r.id, k) END
FROM runs r, f;
COMMIT;
SQL
nruns=$(sqlite3 "$db" 'SELECT COUNT(*) FROM runs')
nfiles=$(sqlite3 "$db" 'SELECT COUNT(*) FROM files')
echo "ledger: $nruns runs, $nfiles files"

# A 1.44 MB image with the files of one run and a file of its own: the files
# vote (no whole-medium match). The files' recorded hashes are made to be the
# real ones of this image's files.
img=$work/a.img
mkfs.fat -C "$img" 1440 >/dev/null
target=$((runs / 2))
mkdir "$work/files"
for k in $(seq 0 $((per - 1))); do
  name=$(printf 'F%05d.DAT' "$k")
  head -c 20000 /dev/urandom > "$work/files/$name"
  sql="UPDATE files SET sha256 = '$(sha256sum < "$work/files/$name" | cut -c1-64)' WHERE diskette_id = $target AND name = '$name';"
  printf "INSERT OR IGNORE INTO contents VALUES ('%s', '', 20000);\n%s\n" \
    "$(sha256sum < "$work/files/$name" | cut -c1-64)" "$sql"
done | sqlite3 "$db"
touch -d '2027-01-02 10:00:00 UTC' "$work/files"/*
TZ=UTC mcopy -m -i "$img" "$work/files"/* ::
sqlite3 "$db" 'PRAGMA wal_checkpoint(TRUNCATE);' >/dev/null
"$ledger" --database "$db" verify --no-record "$img" | head -1 || true
export TZ=UTC
ms=$(median_ms "$ledger" --database "$db" verify --no-record "$img")
peer=$(median_ms sh -c "sha256sum '$img' && mdir -i '$img' >/dev/null && sqlite3 '$db' \"SELECT diskette_id, COUNT(*) FROM files WHERE sha256 IN (SELECT sha256 FROM files WHERE diskette_id = $target) GROUP BY diskette_id\"")
report "verify (1.44 MB image, files voting)" "$ms" 50 "$peer"

ms=$(median_ms "$ledger" --database "$db" list)
peer=$(median_ms sqlite3 -column -header "$db" "SELECT r.id, r.uuid, r.started, r.status, r.customer, r.program, r.operator, r.host, (SELECT COUNT(*) FROM diskettes d WHERE d.run_id = r.id), (SELECT COUNT(*) FROM files f WHERE f.run_id = r.id) FROM runs r ORDER BY r.started DESC, r.id DESC")
report "list ($runs runs)" "$ms" 100 "$peer"

# One run of BIG files, as a journal; each round into a fresh copy of the ledger.
uuid=abcdef00-0000-4000-8000-000000000001
{
  printf '{"v":1,"run":"%s","t":"2027-03-01T10:00:00.000Z","pid":1,"prog":"ZORVA.EXE","ev":"start","top":true,"host":"h"}\n' "$uuid"
  printf '{"v":1,"run":"%s","t":"2027-03-01T10:00:01.000Z","pid":1,"prog":"ZORVA.EXE","ev":"diskette","drive":"A:","group":1,"number":1}\n' "$uuid"
  awk -v n="$big" -v u="$uuid" 'BEGIN { for (i = 0; i < n; i++)
    printf "{\"v\":1,\"run\":\"%s\",\"t\":\"2027-03-01T10:00:02.000Z\",\"pid\":1,\"prog\":\"ZORVA.EXE\",\"ev\":\"file\",\"drive\":\"A:\",\"dir\":\"\\\\\",\"name\":\"F%05d.DAT\",\"attr\":32,\"size\":100,\"date\":24098,\"time\":20480,\"sha256\":\"%064x\",\"sha1\":\"%040x\",\"source\":\"/srv/lib/F%05d.DAT\"}\n", u, i, i + 7000000, i, i }'
  printf '{"v":1,"run":"%s","t":"2027-03-01T10:05:00.000Z","pid":1,"prog":"ZORVA.EXE","ev":"end","exit":0}\n' "$uuid"
} > "$work/$uuid.ndjson"
cp "$db" "$work/base.db"
ingest_round() { cp "$work/base.db" "$work/round.db"; rm -f "$work/round.db-wal" "$work/round.db-shm"; "$ledger" --database "$work/round.db" ingest -q "$work/$uuid.ndjson"; }
ms=$(median_ms ingest_round)
sed -n 's/.*"sha256":"\([0-9a-f]*\)","sha1":"\([0-9a-f]*\)".*/\1,\2/p' "$work/$uuid.ndjson" > "$work/rows.csv"
peer_round() {
  cp "$work/base.db" "$work/round.db"; rm -f "$work/round.db-wal" "$work/round.db-shm"
  sqlite3 "$work/round.db" -cmd '.mode csv' -cmd 'CREATE TEMP TABLE t (sha256, sha1)' -cmd ".import $work/rows.csv t" \
    "BEGIN; INSERT OR IGNORE INTO contents SELECT sha256, sha1, 100 FROM t; INSERT INTO files (diskette_id, run_id, dir, name, sha256) SELECT 1, 1, '\\', 'X', sha256 FROM t; COMMIT;"
}
peer=$(median_ms peer_round)
report "ingest (one run of $big files)" "$ms" 2000 "$peer"
