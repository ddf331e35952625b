#!/usr/bin/env bash
# zorva-write-diskette on loop devices: an image written and read back
# through the one descriptor it opened, a changed byte found, the device
# rules (removable, write protection, size, no diskette), the image's size
# and kind checked before it is read; progress only on a terminal; --help,
# --version and a wrong call.

set -euo pipefail
# shellcheck source=tests/e2e/lib/e2e.bash
source "$(dirname "$0")/lib/e2e.bash"
# shellcheck source=tests/e2e/lib/loop.bash
source "$(dirname "$0")/lib/loop.bash"
loop_require
export MTOOLS_SKIP_CHECK=1
write="$BUILD_DIR/writediskette/zorva-write-diskette"

# expect RC OUTPUT-PATTERN COMMAND...: the exit code and a line of its output.
expect() {
  local want=$1 pattern=$2 rc=0
  shift 2
  "$@" > "$WORK/out" 2>&1 || rc=$?
  [ "$rc" = "$want" ] || fail "$* gave $rc, not $want: $(cat "$WORK/out")"
  grep -qF -- "$pattern" "$WORK/out" || fail "$* did not say '$pattern': $(cat "$WORK/out")"
}

expect 0 "zorva-write-diskette (ZORVA suite) " "$write" --version
expect 0 "Usage: zorva-write-diskette" "$write" --help
[ -z "$("$write" --help 2>&1 >/dev/null)" ] || fail "--help writes on standard error"
expect 2 "Usage: zorva-write-diskette" "$write" only-one
expect 2 "unknown option --force" "$write" --force a b

# A shelved diskette with two files.
fat_diskette "$WORK/A-1.img"
printf 'Lizenz 4711\r\n' > "$WORK/LIZENZ.DAT"
head -c 300000 /dev/urandom > "$WORK/PROGRAMM.EXE"
mcopy -i "$WORK/A-1.img" "$WORK/LIZENZ.DAT" "$WORK/PROGRAMM.EXE" ::
blank_diskette "$WORK/disk.img"
dev=""
loop_attach dev "$WORK/disk.img"

expect 1 "not removable (sysfs), so taken for no diskette drive (--fixed says it is one)" \
  "$write" "$WORK/A-1.img" "$dev"
# Written and compared through the device opened once: the name (a link, as
# /dev/disk/by-id/ gives) is opened by no second call, so a link moved
# meanwhile cannot make it compare another device. No progress text where
# standard error is no terminal. (LeakSanitizer cannot work under strace.)
ln -s "$dev" "$WORK/usb-diskette"
expect 0 "$WORK/usb-diskette holds $WORK/A-1.img (1474560 bytes, compared)." \
  env ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -f -qq -e trace=open,openat -o "$WORK/trace" "$write" --fixed "$WORK/A-1.img" "$WORK/usb-diskette"
[ "$(grep -cF -e "\"$WORK/usb-diskette\"" -e "\"$dev\"" "$WORK/trace")" = 1 ] ||
  fail "the device is opened more than once: $(grep -F -e usb-diskette -e "$dev" "$WORK/trace")"
[ "$(cat "$WORK/out")" = "Writing $WORK/A-1.img onto $WORK/usb-diskette ...
$WORK/usb-diskette holds $WORK/A-1.img (1474560 bytes, compared)." ] || fail "not the plain output: $(cat -A "$WORK/out")"
cmp "$WORK/A-1.img" "$WORK/disk.img" || fail "the diskette is not the image"
# On a terminal it shows how far it is.
script -q -e -c "$(printf '%q ' "$write" --fixed "$WORK/A-1.img" "$dev")" "$WORK/typescript" > /dev/null ||
  fail "on a terminal: $(cat "$WORK/typescript")"
grep -aq "zorva-write-diskette: writing  *[0-9]* %" "$WORK/typescript" || fail "no progress on a terminal: $(cat -A "$WORK/typescript")"
grep -aq "zorva-write-diskette: comparing  *[0-9]* %" "$WORK/typescript" || fail "no progress of the comparison: $(cat -A "$WORK/typescript")"
fsck.fat -n "$dev" > "$WORK/fsck" 2>&1 || fail "fsck.fat: $(cat "$WORK/fsck")"
mdir -b -i "$dev" :: 2>/dev/null | grep -q 'PROGRAMM.EXE' || fail "mdir does not list PROGRAMM.EXE on $dev"
mcopy -n -i "$dev" ::LIZENZ.DAT "$WORK/back.dat" 2>/dev/null
cmp "$WORK/LIZENZ.DAT" "$WORK/back.dat" || fail "LIZENZ.DAT read back from $dev differs"
expect 0 "compared" "$write" --fixed --verify-only "$WORK/A-1.img" "$dev"

# One byte changed on the diskette (past the kernel's cache, as the medium
# would have it): found at its place.
printf 'X' | dd of="$dev" bs=1 seek=40000 conv=notrunc,fsync status=none
expect 1 "$dev differs from $WORK/A-1.img at byte 40000 (sector 78)" \
  "$write" --fixed --verify-only "$WORK/A-1.img" "$dev"
expect 0 "compared" "$write" --fixed "$WORK/A-1.img" "$dev"
cmp "$WORK/A-1.img" "$WORK/disk.img" || fail "writing again did not mend the byte"

# A write-protected diskette is compared but never written.
loop_swap "$dev" "$WORK/disk.img" -r
expect 1 "the diskette is write-protected" "$write" --fixed "$WORK/A-1.img" "$dev"
expect 0 "compared" "$write" --fixed --verify-only "$WORK/A-1.img" "$dev"

# A 720 KB image does not go onto a 1.44 MB diskette; a hard disk's size and
# an empty drive are refused.
fat_diskette "$WORK/B-1.img" 720
loop_swap "$dev" "$WORK/disk.img"
expect 1 "put in a diskette of the image's format" "$write" --fixed "$WORK/B-1.img" "$dev"
cmp "$WORK/A-1.img" "$WORK/disk.img" || fail "a refused write changed the diskette"
truncate -s 10M "$WORK/big.img"
loop_swap "$dev" "$WORK/big.img"
expect 1 "10485760 bytes is no diskette size" "$write" --fixed "$WORK/A-1.img" "$dev"
loop_empty "$dev"
expect 1 "no diskette in the drive" "$write" --fixed "$WORK/A-1.img" "$dev"
expect 1 "no diskette size" "$write" --fixed "$WORK/big.img" "$dev"

# The image is looked at before it is read: a 2 GiB sparse file is refused
# without reading it (the process stays small), a FIFO at once, though no
# program ever writes it (the bound only ends a hang), a directory too.
loop_swap "$dev" "$WORK/disk.img"
truncate -s 2G "$WORK/huge.img"
expect 1 "$WORK/huge.img: 2147483648 bytes is no diskette size" \
  /usr/bin/time -v -o "$WORK/time" "$write" --fixed "$WORK/huge.img" "$dev"
rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/time")
[ "$rss" -lt 262144 ] || fail "refusing a 2 GiB image took $rss KB of memory"
mkfifo "$WORK/fifo"
expect 1 "$WORK/fifo: no diskette image (a FIFO)" timeout 120 "$write" --fixed "$WORK/fifo" "$dev"
expect 1 "$WORK: no diskette image (a directory)" "$write" --fixed "$WORK" "$dev"
cmp "$WORK/A-1.img" "$WORK/disk.img" || fail "a refused image changed the diskette"
test_pass "zorva-write-diskette"
