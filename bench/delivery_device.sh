#!/usr/bin/env bash
# A delivery onto a diskette drive's block device against the same delivery
# onto a diskette image: ZORVA.EXE, headless, delivers 20 modules in 4 groups
# (200 files of 1-8 KB, about 0.9 MB, all on one 1.44 MB diskette) onto
# drive A:, once a loop device of 1.44 MB ("device fixed format=1440", a
# blank diskette put in for each run, formatted by the drive) and once an
# image with format=1440 (made afresh for each run). The loop device's
# backing file lies beside the image, so both end on the same file system;
# the device's fdatasync between the write steps is what it costs more.
# Runs taken in turns; prints the median of each and the ratio (goal <= 1.3).
# Needs root (losetup).
#
#   bench/delivery_device.sh [BUILD_DIR]   (default: build-run-bench, Release)
#   BENCH_ROUNDS=n                          rounds (default 7)
#   ZORVA_BEFORE=EXE                        an older ZORVA.EXE onto the device too
#   TMPDIR=DIR                              where the diskettes lie (default /tmp)
#   BENCH_SYSCALLS=1                        instead: the fdatasync and ioctl calls
#                                           per delivered file onto the device (strace)
set -euo pipefail
PATH="$PATH:/usr/sbin:/sbin"  # fsck.fat, losetup
src=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib/delivery_site.bash
. "$src/bench/lib/delivery_site.bash"
build=$(realpath -m "${1:-$src/build-run-bench}")
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZORVA_SANITIZE=OFF -DZORVA_BENCH=ON \
    -DZORVA_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target ZORVA.EXE >/dev/null
zorva=$build/zorva/ZORVA.EXE
command -v mdir >/dev/null || { echo "mtools is needed to count the files on the diskettes" >&2; exit 1; }
[ "$(id -u)" = 0 ] && command -v losetup >/dev/null || { echo "loop devices need root and losetup" >&2; exit 1; }
export MTOOLS_SKIP_CHECK=1

modules=20 files=10 groups=4
work=$(mktemp -d "${TMPDIR:-/tmp}/zorva-bench-XXXXXX")
dev=""
trap '[ -z "$dev" ] || losetup -d "$dev" 2>/dev/null; rm -rf "$work"' EXIT
c=$work/c prog=$work/c/ZORVA lib=$work/c/LIB
mkdir -p "$prog/ZV1" "$prog/ZV2" "$lib"
truncate -s 1474560 "$work/disk.img"
dev=$(losetup -f --show "$work/disk.img")
printf 'C:  %s\nA:  %s format=1440\n' "$c" "$work/a.img" >"$work/image.conf"
printf 'C:  %s\nA:  %s device fixed format=1440\n' "$c" "$dev" >"$work/device.conf"
printf '#!/bin/sh\nexit 0\n' >"$prog/DRUCKEN.EXE"
chmod +x "$prog/DRUCKEN.EXE"
for m in $(seq -f %02g 1 $modules); do
  mkdir -p "$lib/M$m"
  for f in $(seq -w 1 $files); do
    head -c $(( 1024 + (10#$m * 7919 + 10#$f * 104729) % 7168 )) /dev/urandom >"$lib/M$m/F$m$f.DAT"
  done
done
touch -d '1993-03-05 08:04:06' "$lib"/*/*

write_catalogue "$prog/ZORVA.INI" "$modules" "$groups"
write_keys "$work/keys" "$modules" "$groups"

# A blank diskette into the drive, a missing image for the image drive.
clean() {
  rm -f "$work/a.img" "$work/disk.img"
  truncate -s 1474560 "$work/disk.img"
  losetup -d "$dev"
  until losetup "$dev" "$work/disk.img" 2>/dev/null; do sleep 0.01; done
  find "$prog/ZV1" "$prog/ZV2" -mindepth 1 -delete
  sync
}
run() { (cd "$prog" && DOS_CONSOLE=headless DOSDRIVES="$work/$1.conf" "$zorva" <"$work/keys" >/dev/null); }
seconds() { local t0 t1; t0=$(date +%s.%N); "$@"; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
want=$((modules * files))
if [ "${BENCH_SYSCALLS:-}" ]; then
  clean
  (cd "$prog" && DOS_CONSOLE=headless DOSDRIVES="$work/device.conf" strace -f -c -o "$work/d.strace" \
    "$zorva" <"$work/keys" >/dev/null)
  per() { awk -v n="$want" -v c="$1" '$NF == c {printf "%.2f", $4 / n}' "$work/d.strace"; }
  echo "files: $want onto the device; per file: fdatasync $(per fdatasync), ioctl $(per ioctl)," \
    "pwrite64 $(per pwrite64), pread64 $(per pread64)"
  exit
fi
# ZORVA_BEFORE=EXE: an older build onto the device in the same rounds.
d=() i=() b=()
for _ in $(seq 1 "${BENCH_ROUNDS:-7}"); do
  clean; d+=("$(seconds run device)")
  n=$(mdir -b -i "$dev" :: 2>/dev/null | wc -l)
  [ "$n" = $want ] || { echo "onto the device: $n files" >&2; exit 1; }
  fsck.fat -n "$dev" >/dev/null || { echo "the diskette in the device is not clean" >&2; exit 1; }
  clean; i+=("$(seconds run image)")
  n=$(mdir -b -i "$work/a.img" :: | wc -l)
  [ "$n" = $want ] || { echo "onto the image: $n files" >&2; exit 1; }
  [ -z "${ZORVA_BEFORE:-}" ] || { clean; b+=("$(zorva=$ZORVA_BEFORE seconds run device)"); }
done
db=$(median "${d[@]}") ib=$(median "${i[@]}")
echo "files: $want in $groups groups onto one 1.44 MB diskette, in $(df --output=fstype "$work" | tail -1) at $work, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "device (loop, format=1440): ${d[*]} s (median $db)"
echo "image (format=1440):        ${i[*]} s (median $ib)"
echo "ratio device/image: $(echo "scale=2; $db / $ib" | bc)"
if [ -n "${ZORVA_BEFORE:-}" ]; then
  bb=$(median "${b[@]}")
  echo "before, device:             ${b[*]} s (median $bb)"
  echo "ratio before device/image: $(echo "scale=2; $bb / $ib" | bc)"
fi
