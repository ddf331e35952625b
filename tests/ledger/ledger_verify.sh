#!/usr/bin/env bash
# zorva-ledger verify against a fixture delivery of two image diskettes: the
# image as delivered (exact), the same image with one byte of a file
# changed, one file erased and one added by mtools (one line each), an
# unknown diskette, the image on a loop device, a directory diskette; and
# each result kept in the ledger unless --no-record.
set -euo pipefail
# shellcheck source=tests/e2e/lib/e2e.bash
source "$SOURCE_ROOT/tests/e2e/lib/e2e.bash"
# shellcheck source=tests/e2e/lib/loop.bash
source "$SOURCE_ROOT/tests/e2e/lib/loop.bash"
# shellcheck source=tests/ledger/lib/ledger.bash
source "$SOURCE_ROOT/tests/ledger/lib/ledger.bash"

site=$WORK/site
make_site "$site"
make_delivery_images
put_journal delivery.ndjson "$site/ledger"
expect_exit 0 "$LEDGER" --site "$site" ingest
uuid=3f2a8c4e-1b7d-4c9a-9e2f-5a6b7c8d9e01
who="run 1 ($uuid, 2027-01-02), customer 4711 Müller & Söhne GmbH, group 1"

# Exact: the whole image's hash names the delivery and the diskette.
expect_exit 0 "$LEDGER" --site "$site" verify "$WORK/disk2.img" "$WORK/disk1.img"
cat > "$WORK/want" <<OUT
$WORK/disk2.img: the whole image matches: $who, Diskette 2 von 2
$WORK/disk1.img: the whole image matches: $who, Diskette 1 von 2
OUT
cmp "$WORK/out" "$WORK/want" || fail "exact: $(cat "$WORK/out")"

# Changed: one byte of PROG.EXE in the image itself, LIESMICH.TXT erased and
# NEU.TXT added with mtools.
cp "$WORK/disk1.img" "$WORK/changed.img"
offset=$(grep -obUa 'PROG-CONTENT-MARKER' "$WORK/changed.img" | head -1 | cut -d: -f1)
[ -n "$offset" ] || fail "PROG.EXE's bytes are not in the image"
printf 'p' | dd of="$WORK/changed.img" bs=1 seek="$offset" conv=notrunc status=none
mdel -i "$WORK/changed.img" ::LIESMICH.TXT
printf 'neu\r\n' > "$WORK/NEU.TXT"
mcopy -i "$WORK/changed.img" "$WORK/NEU.TXT" ::NEU.TXT
expect_exit 1 "$LEDGER" --site "$site" verify "$WORK/changed.img"
cat > "$WORK/want" <<OUT
$WORK/changed.img: best match $who, Diskette 1 von 2: 1 of 4 files agree
missing      \\LIESMICH.TXT
changed      \\PROG.EXE
ok           \\SUB\\HILFE.TXT
extra        \\NEU.TXT
OUT
cmp "$WORK/out" "$WORK/want" || fail "changed: $(diff "$WORK/want" "$WORK/out")"

# Only the free space changed: every file agrees, the medium does not.
cp "$WORK/disk2.img" "$WORK/slack.img"
printf 'x' | dd of="$WORK/slack.img" bs=1 seek=1400000 conv=notrunc status=none
expect_exit 1 "$LEDGER" --site "$site" verify "$WORK/slack.img"
grep -qx 'changed      (the medium outside its files: boot sector, FAT, directories or free space)' "$WORK/out" ||
  fail "free space: $(cat "$WORK/out")"

# Unknown: a diskette with none of the recorded contents; and one that is
# no diskette at all (an I/O error, 4).
printf 'fremd\r\n' > "$WORK/FREMD.TXT"
mkfs.fat -C -i 0BADF00D "$WORK/unknown.img" 1440 >/dev/null
mcopy -i "$WORK/unknown.img" "$WORK/FREMD.TXT" ::FREMD.TXT
expect_exit 2 "$LEDGER" --site "$site" verify "$WORK/unknown.img"
[ "$(cat "$WORK/out")" = "$WORK/unknown.img: no recorded diskette matches (1 files on the image)" ] ||
  fail "unknown: $(cat "$WORK/out")"
head -c 1000000 /dev/zero > "$WORK/odd.img"
expect_exit 4 "$LEDGER" --site "$site" verify "$WORK/odd.img"
grep -q "odd.img: the boot sector does not parse" "$WORK/err" || fail "no diskette: $(cat "$WORK/err")"

# A directory diskette: read as the directory drive shows it; a stamp moved is time-differs.
mkdir -p "$WORK/dir/sub"
cp -p "$WORK/files/LIESMICH.TXT" "$WORK/files/PROG.EXE" "$WORK/dir/"
cp -p "$WORK/files/SUB/HILFE.TXT" "$WORK/dir/sub/hilfe.txt"
expect_exit 0 "$LEDGER" --site "$site" verify "$WORK/dir"
head -1 "$WORK/out" | grep -qxF "$WORK/dir: matches $who, Diskette 1 von 2: 3 of 3 files agree" ||
  fail "directory: $(cat "$WORK/out")"
touch -d '2027-01-02 10:00:04 UTC' "$WORK/dir/PROG.EXE"
expect_exit 1 "$LEDGER" --site "$site" verify "$WORK/dir"
grep -qx 'time-differs \\PROG.EXE' "$WORK/out" || fail "time-differs: $(cat "$WORK/out")"

# Each verify above is kept; --no-record keeps nothing.
kept=$(sqlite3 "$site/ledger/ledger.db" "SELECT group_concat(result, ' ') FROM verifications")
[ "$kept" = "match match differences differences unknown match differences" ] ||
  fail "the verifications kept: $kept"
expect_exit 0 "$LEDGER" --site "$site" verify --no-record "$WORK/disk1.img"
[ "$(sqlite3 "$site/ledger/ledger.db" "SELECT COUNT(*) FROM verifications")" = 7 ] ||
  fail "--no-record recorded"

# The image on a loop device (read only): the device read as the programs read it.
loop_require
dev="" dev2=""
loop_attach dev "$WORK/disk1.img" -r
expect_exit 0 "$LEDGER" --site "$site" verify --no-record "$dev"
[ "$(cat "$WORK/out")" = "$dev: the whole device matches: $who, Diskette 1 von 2" ] ||
  fail "loop device: $(cat "$WORK/out")"
loop_attach dev2 "$WORK/changed.img" -r
expect_exit 1 "$LEDGER" --site "$site" verify --no-record "$dev2"
grep -qx 'changed      \\PROG.EXE' "$WORK/out" || fail "changed loop device: $(cat "$WORK/out")"

test_pass "ledger verify: exact, changed, unknown, directory, loop device"
