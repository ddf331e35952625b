#!/usr/bin/env bash
# A diskette drive on a loop device, each fault and refusal as a row: what
# ZORVA shows (the same screen, cell by cell, as an image drive shows for the
# same fault), its exit code, and the host's words on standard error and in
# the host log, with the device named. A device that holds a file system is
# never formatted; a blank one only with format=.

set -euo pipefail
# shellcheck source=tests/e2e/lib/e2e.bash
source "$(dirname "$0")/lib/e2e.bash"
# shellcheck source=tests/e2e/lib/loop.bash
source "$(dirname "$0")/lib/loop.bash"
# shellcheck source=tests/e2e/lib/headless.bash
source "$(dirname "$0")/lib/headless.bash"
loop_require
export MTOOLS_SKIP_CHECK=1

headless_site 1
printf 'Lizenz\r\n' > "$LIB/M01/LIZENZ.DAT"
headless_keys "$WORK/keys" 1
create_failed="Fehler beim Schreiben auf Laufwerk oder in Verzeichnis."

# on_image LINE: the screen an image drive shows, kept as $WORK/image.screen.
on_image() {
  headless_map "$1"
  headless_run "$WORK/keys"
  mv "$WORK/screen" "$WORK/image.screen"
  mv "$WORK/rc" "$WORK/image.rc"
}
# on_device LINE RC SCREEN-TEXT CAUSE: ZORVA on the device line; the exit
# code, a text of the screen and the host cause on standard error and in the
# log; the screen the same as the image drive's when one was taken.
on_device() {
  local line=$1 rc=$2 text=$3 cause=$4
  rm -f "$SITE/zorva.log"
  headless_map "$line"
  headless_run "$WORK/keys"
  [ "$(cat "$WORK/rc")" = "$rc" ] || fail "$line: exit code $(cat "$WORK/rc"), not $rc: $(cat "$WORK/stderr")"
  grep -qF -- "$text" "$WORK/screen" || fail "$line: the screen does not show '$text': $(cat "$WORK/screen")"
  grep -qF -- "$cause" "$WORK/stderr" || fail "$line: standard error does not say '$cause': $(cat "$WORK/stderr")"
  if [ "$rc" = 0 ]; then
    grep -qF -- "$cause" "$SITE/zorva.log" || fail "$line: the log does not say '$cause': $(cat "$SITE/zorva.log")"
  fi
  if [ -f "$WORK/image.screen" ]; then
    cmp -s "$WORK/image.screen" "$WORK/screen" ||
      fail "$line: not the screen of an image drive: $(diff "$WORK/image.screen" "$WORK/screen")"
    rm -f "$WORK/image.screen"
  fi
}

# site_check LINE: the site check on the map as it is shows LINE, exactly,
# and leaves the diskette in the drive byte for byte as it was.
site_check() {
  cp "$(losetup -n -O BACK-FILE "$dev")" "$WORK/check.before"
  "$BUILD_DIR/sitecheck/zorva-check-site" "$SITE" > "$WORK/check" 2>&1 || true
  grep -qxF -- "$1" "$WORK/check" || fail "the site check does not say$(printf '\n  %s\n' "$1")but:$(printf '\n%s' "$(cat "$WORK/check")")"
  cmp "$dev" "$WORK/check.before" || fail "the site check changed the diskette"
}

fat_diskette "$WORK/disk.img"
dev=""
loop_attach dev "$WORK/disk.img"

# Write-protected: a read-only device, as an image without write permission.
fat_diskette "$SITE/ro.img"
chmod 444 "$SITE/ro.img"
on_image "ro.img"
loop_swap "$dev" "$WORK/disk.img" -r
on_device "$dev device fixed" 0 "$create_failed" "the diskette is write-protected"

# No diskette: the node without a backing file, as a missing image.
on_image "gone.img format=1440"
rm -f "$SITE/gone.img"
on_image "gone.img"
loop_empty "$dev"
on_device "$dev device fixed" 0 "$create_failed" "no diskette in the drive"
headless_map "$dev device fixed"
"$BUILD_DIR/sitecheck/zorva-check-site" "$SITE" > "$WORK/check" 2>&1 || true
grep -qF "drive A: $dev: a diskette drive, with no diskette in it now" "$WORK/check" ||
  fail "the site check on an empty drive says: $(cat "$WORK/check")"
# An unplugged drive: the node is gone.
on_device "$WORK/usb-unplugged device" 0 "$create_failed" "no diskette in the drive"

# Not a diskette's size, as a truncated image.
fat_diskette "$SITE/short.img"
truncate -s 1000448 "$SITE/short.img"
on_image "short.img"
truncate -s 1000448 "$WORK/short.img"
loop_swap "$dev" "$WORK/short.img"
on_device "$dev device fixed" 0 "$create_failed" "1000448 bytes is no diskette size"

# An unreadable sector, as a bad image: the diskette lies in a squashfs
# whose block holding its boot sector is damaged, so that reading it gives
# EIO (a read-only device: the read fails first).
mkdir -p "$WORK/sq/src" "$WORK/sq/mnt"
fat_diskette "$WORK/sq/src/disk.img"
mksquashfs "$WORK/sq/src" "$WORK/sq/sq.img" -noappend -quiet -b 4096 > /dev/null
printf '\377\377\377\377\377\377\377\377' | dd of="$WORK/sq/sq.img" bs=1 seek=200 conv=notrunc status=none
if mount -t squashfs -o loop,ro "$WORK/sq/sq.img" "$WORK/sq/mnt" 2> /dev/null; then
  on_image "short.img"
  loop_swap "$dev" "$WORK/sq/mnt/disk.img" -r
  on_device "$dev device fixed" 0 "$create_failed" "sector 0: Input/output error"
  loop_empty "$dev"
  umount "$WORK/sq/mnt"
else
  echo "note: squashfs cannot be mounted here; the unreadable sector row is left out" >&2
fi

# Mounted (as ext2, which this kernel can mount): refused by the exclusive open.
blank_diskette "$WORK/ext2.img"
if mkfs.ext2 -q -F "$WORK/ext2.img" > /dev/null 2>&1; then
  loop_swap "$dev" "$WORK/ext2.img"
  mkdir -p "$WORK/mnt"
  if mount -t ext2 "$dev" "$WORK/mnt" 2> /dev/null; then
    on_device "$dev device fixed format=1440" 0 "$create_failed" "mounted on $WORK/mnt: unmount it first"
    umount "$WORK/mnt"
  else
    echo "note: ext2 cannot be mounted here; the mounted row is left out" >&2
  fi
  # Not mounted, no FAT boot sector: a bad diskette without format=, and
  # with format= too: another file system is data, never formatted.
  # The site check refuses both for the programs' reason.
  on_device "$dev device fixed" 0 "$create_failed" "the boot sector does not parse"
  unparsed="✗ drive A: $dev: the programs refuse the diskette in the drive (DOS error 162): mount diskette: $dev: the boot sector does not parse: no jump at its start; put in a FAT diskette, or add format=KB to the line to format a blank one"
  site_check "$unparsed"
  cp "$WORK/ext2.img" "$WORK/ext2.before"
  on_device "$dev device fixed format=1440" 0 "$create_failed" "no FAT file system: not formatted"
  cmp -s "$WORK/ext2.img" "$WORK/ext2.before" || fail "format=1440 formatted an ext2 diskette"
  site_check "✗ drive A: $dev: the programs refuse the diskette in the drive (DOS error 162): format diskette: $dev: the diskette holds data that is no FAT file system: not formatted; put in a FAT diskette or a blank one of 1440 KB"
fi

# An ISO 9660 diskette: its first 32 KiB are zeros, blank by the fill byte
# alone; libblkid knows it, so format= never formats it.
mkdir -p "$WORK/iso"
printf 'Daten\r\n' > "$WORK/iso/DATEN.TXT"
xorriso -as mkisofs -quiet -o "$WORK/iso.img" "$WORK/iso" 2> /dev/null
truncate -s 1474560 "$WORK/iso.img"
cmp -s -n 32768 "$WORK/iso.img" /dev/zero || fail "the ISO 9660 diskette does not begin with 32 KiB of zeros"
cp "$WORK/iso.img" "$WORK/iso.before"
loop_swap "$dev" "$WORK/iso.img"
on_device "$dev device fixed format=1440" 0 "$create_failed" "the diskette holds data (file system iso9660): not formatted"
cmp "$WORK/iso.img" "$WORK/iso.before" || fail "format=1440 formatted an ISO 9660 diskette"
site_check "✗ drive A: $dev: the programs refuse the diskette in the drive (DOS error 162): format diskette: $dev: the diskette holds data (file system iso9660): not formatted; put in a FAT diskette or a blank one of 1440 KB"

# A blank diskette without format= is a bad one; with format= it is
# formatted and written.
blank_diskette "$WORK/blank.img"
loop_swap "$dev" "$WORK/blank.img"
on_device "$dev device fixed" 0 "$create_failed" "the boot sector does not parse"
cmp -s "$WORK/blank.img" <(head -c 1474560 /dev/zero) || fail "a blank diskette was written without format="
site_check "✗ drive A: $dev: the programs refuse the diskette in the drive (DOS error 162): mount diskette: $dev: the boot sector does not parse: no jump at its start; put in a FAT diskette, or add format=KB to the line to format a blank one"
# format= of another size than the diskette's: not formatted.
on_device "$dev device fixed format=720" 0 "$create_failed" "not formatted"
cmp -s "$WORK/blank.img" <(head -c 1474560 /dev/zero) || fail "format=720 formatted a 1.44 MB diskette"
headless_map "$dev device fixed format=1440"
# The site check takes the blank diskette as the programs will format it,
# and formats nothing.
site_check "✓ drive A: $dev: a diskette drive, readable and writable for root, with a blank diskette of 1474560 bytes in it, which the programs format to 1440 KB at their first look"
cmp -s "$WORK/blank.img" <(head -c 1474560 /dev/zero) || fail "the site check formatted the blank diskette"
headless_run "$WORK/keys"
[ "$(cat "$WORK/rc")" = 0 ] || fail "the blank diskette: exit code $(cat "$WORK/rc")"
mdir -b -i "$dev" :: 2>/dev/null | grep -q LIZENZ.DAT || fail "format=1440 did not make the blank diskette"
fsck.fat -n "$dev" > /dev/null 2>&1 || fail "the diskette formatted by the drive is not clean"

# A diskette with a file system and format=: used as it is, never formatted.
fat_diskette "$WORK/used.img" 720
printf 'alt\r\n' > "$WORK/ALT.TXT"
mcopy -i "$WORK/used.img" "$WORK/ALT.TXT" ::
serial=$(minfo -i "$WORK/used.img" :: | grep 'serial number')
loop_swap "$dev" "$WORK/used.img"
headless_map "$dev device fixed format=1440"
headless_run "$WORK/keys"
[ "$(cat "$WORK/rc")" = 0 ] || fail "the used diskette: exit code $(cat "$WORK/rc")"
[ "$(minfo -i "$WORK/used.img" :: | grep 'serial number')" = "$serial" ] || fail "a FAT diskette was formatted"
[ "$(mtype -i "$WORK/used.img" ::ALT.TXT)" = "$(cat "$WORK/ALT.TXT")" ] || fail "ALT.TXT is lost"
mdir -b -i "$WORK/used.img" :: | grep -q LIZENZ.DAT || fail "nothing was delivered onto the used diskette"

# swap-diskette leaves a real drive alone.
cp "$SOURCE_ROOT/site/swap-diskette" "$SITE/"
rc=0
"$SITE/swap-diskette" A > "$WORK/swap" 2>&1 || rc=$?
[ "$rc" = 1 ] && grep -q "is a real diskette drive" "$WORK/swap" || fail "swap-diskette on a drive: $rc $(cat "$WORK/swap")"
[ -b "$dev" ] && [ ! -e "$SITE/shelf/A-1.img" ] || fail "swap-diskette touched the drive"

# Refused when the map is read: no block device, a fixed disk without fixed.
for line in "$WORK/disk.img device" "$dev device"; do
  headless_map "$line"
  headless_run "$WORK/keys"
  [ "$(cat "$WORK/rc")" = 1 ] || fail "$line: exit code $(cat "$WORK/rc"), not 1"
done
headless_map "$WORK/disk.img device"
headless_run "$WORK/keys"
grep -q "line 2: $WORK/disk.img is no block device" "$WORK/stderr" || fail "no block device: $(cat "$WORK/stderr")"
headless_map "$dev device"
headless_run "$WORK/keys"
grep -q "line 2: $dev is not removable (sysfs)" "$WORK/stderr" || fail "not removable: $(cat "$WORK/stderr")"
headless_map "$dev device capacity=1457664"
headless_run "$WORK/keys"
grep -q "line 2: capacity= is for a directory" "$WORK/stderr" || fail "capacity=: $(cat "$WORK/stderr")"
test_pass "the faults and refusals of a diskette drive"
