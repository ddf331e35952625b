#!/usr/bin/env bash
# A delivery straight onto a real diskette drive, a 1.44 MB loop device: the
# group is larger than one diskette, so ZORVA shows "Diese Diskette ist
# voll." and waits; the diskette is changed in the drive meanwhile (another
# backing file on the same node), and the delivery goes on onto the new one.
# Both diskettes were blank and are formatted by the drive's format=; each
# must be clean for fsck.fat, list with mdir and give back with mcopy, on
# the device itself, what the library holds.

set -euo pipefail
# shellcheck source=tests/e2e/lib/e2e.bash
source "$(dirname "$0")/lib/e2e.bash"
# shellcheck source=tests/e2e/lib/loop.bash
source "$(dirname "$0")/lib/loop.bash"
# shellcheck source=tests/e2e/lib/headless.bash
source "$(dirname "$0")/lib/headless.bash"
# shellcheck source=tests/e2e/lib/journal.bash
source "$(dirname "$0")/lib/journal.bash"
loop_require
export MTOOLS_SKIP_CHECK=1

# 1.75 MB in three modules: two diskettes.
headless_site 3
head -c 600000 /dev/urandom > "$LIB/M01/GROSS1.DAT"
head -c 600000 /dev/urandom > "$LIB/M02/GROSS2.DAT"
head -c 500000 /dev/urandom > "$LIB/M03/GROSS3.DAT"
for i in 1 2 3 4 5; do head -c $((i * 3000)) /dev/urandom > "$LIB/M03/KLEIN$i.DAT"; done
touch -d '1993-03-05 08:04:06' "$LIB"/*/*
blank_diskette "$WORK/disk1.img"
blank_diskette "$WORK/disk2.img"
loop_attach dev "$WORK/disk1.img"
headless_map "$dev device fixed format=1440"
echo "LEDGER ledger" >> "$SITE/dosdrives.conf"
mkdir "$SITE/ledger"

mkfifo "$WORK/keys"
(cd "$PROG" && DOS_CONSOLE=headless DOSDRIVES="$SITE/dosdrives.conf" DOS_SOUND_LOG="$WORK/sound.log" \
  ./ZORVA.EXE < "$WORK/keys" > /dev/null 2> "$WORK/stderr"; echo $? > "$WORK/rc") &
exec 3> "$WORK/keys"
# Title box, the form (3.5 inch), J, the three modules, Esc, the diskette request.
{ printf '\r'; for i in $(seq 1 16); do [ "$i" = 11 ] && printf '3'; printf '\r'; done; printf 'J+++\033\r'; } >&3
# The alarm tune comes before the full box.
for _ in $(seq 600); do grep -qx 'sound 440' "$WORK/sound.log" 2>/dev/null && break; sleep 0.1; done
grep -qx 'sound 440' "$WORK/sound.log" || fail "no full diskette: $(cat "$WORK/stderr")"
loop_swap "$dev" "$WORK/disk2.img"
printf '\r\r' >&3   # the full box, then "Bitte entnehmen."
for _ in $(seq 600); do [ -f "$WORK/rc" ] && break; sleep 0.1; done
exec 3>&-
wait
[ "$(cat "$WORK/rc")" = 0 ] || fail "ZORVA ended with $(cat "$WORK/rc"): $(cat "$WORK/stderr")"
[ "$(grep -cx 'sound 440' "$WORK/sound.log")" = 1 ] || fail "not exactly one full diskette"

# The second diskette, on the device; the first as its backing file was left.
mkdir "$WORK/got1" "$WORK/got2"
fsck.fat -n "$dev" > "$WORK/fsck2" 2>&1 || fail "fsck.fat on $dev: $(cat "$WORK/fsck2")"
mdir -b -i "$dev" :: 2>/dev/null > "$WORK/mdir2" || fail "mdir cannot list $dev"
mcopy -n -m -i "$dev" '::*' "$WORK/got2/" 2>/dev/null || fail "mcopy cannot read $dev"
loop_swap "$dev" "$WORK/disk1.img"
fsck.fat -n "$dev" > "$WORK/fsck1" 2>&1 || fail "fsck.fat on the first diskette: $(cat "$WORK/fsck1")"
mcopy -n -m -i "$dev" '::*' "$WORK/got1/" 2>/dev/null || fail "mcopy cannot read the first diskette"
n1=$(ls "$WORK/got1" | wc -l) n2=$(ls "$WORK/got2" | wc -l)
[ "$n1" -ge 1 ] && [ "$n2" -ge 1 ] || fail "the files are not on two diskettes ($n1 and $n2)"
[ $((n1 + n2)) = 8 ] || fail "$n1 + $n2 files on the diskettes, not 8"
for f in "$LIB"/*/*; do
  name=$(basename "$f")
  got="$WORK/got1/$name"
  [ -f "$got" ] || got="$WORK/got2/$name"
  cmp -s "$f" "$got" || fail "$name is not on a diskette as in the library"
  [ "$(stat -c %Y "$f")" = "$(stat -c %Y "$got")" ] || fail "$name lost its date stamp"
done
# Formatted by the drive: a boot sector of 1.44 MB on each blank diskette.
for n in 1 2; do
  minfo -i "$WORK/disk$n.img" :: 2>/dev/null | grep -q 'sectors per track: 18' ||
    fail "diskette $n is not formatted as a 1.44 MB diskette"
done
# The journal: every file with its hash as read back, both diskettes of the
# device with the kernel's media count, each left with its whole hash.
journal_parses "$SITE/ledger"
for f in "$WORK"/got1/* "$WORK"/got2/*; do journal_has_file "$SITE/ledger" "$f"; done
[ "$(journal_events "$SITE/ledger" | jq '[.[] | select(.ev == "medium" and .kind == "device" and (.media_count | type) == "number")] | length')" = 2 ] ||
  fail "the journal has not two media of the device: $(journal_events "$SITE/ledger" | jq -c '.[] | select(.ev == "medium")')"
for n in 1 2; do
  sum=$(sha256sum < "$WORK/disk$n.img" | cut -d ' ' -f 1)
  journal_has "$SITE/ledger" '.ev == "medium_end" and .kind == "device" and .sha256 == "'"$sum"'"' "medium_end with the hash of diskette $n"
done
test_pass "a delivery onto a diskette drive, changed at the full box"
