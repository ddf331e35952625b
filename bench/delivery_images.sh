#!/usr/bin/env bash
# A delivery onto a diskette image against the same delivery onto a capacity
# directory: ZORVA.EXE, headless, delivers 20 modules in 4 groups (200 files
# of 1-8 KB, about 0.9 MB, all on one 1.44 MB diskette) onto drive A:, once an
# image with format=1440 (made afresh for each run, as a swap does) and once a
# directory with capacity=1457664. Runs taken in turns; prints the median of
# each and the ratio (goal <= 1.5).
#
#   bench/delivery_images.sh [BUILD_DIR]   (default: build-run-bench, Release)
#   BENCH_ROUNDS=n                          rounds (default 7)
set -euo pipefail
PATH="$PATH:/usr/sbin:/sbin"  # fsck.fat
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
command -v mdir >/dev/null || { echo "mtools is needed to count the files on the image" >&2; exit 1; }
export MTOOLS_SKIP_CHECK=1

modules=20 files=10 groups=4
work=$(mktemp -d "${TMPDIR:-/tmp}/zorva-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
c=$work/c prog=$work/c/ZORVA lib=$work/c/LIB
mkdir -p "$prog/ZV1" "$prog/ZV2" "$lib" "$work/a"
printf 'C:  %s\nA:  %s format=1440\n' "$c" "$work/a.img" >"$work/image.conf"
printf 'C:  %s\nA:  %s capacity=1457664\n' "$c" "$work/a" >"$work/capacity.conf"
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

clean() {
  rm -f "$work/a.img"
  find "$work/a" "$prog/ZV1" "$prog/ZV2" -mindepth 1 -delete
  sync
}
run() { (cd "$prog" && DOS_CONSOLE=headless DOSDRIVES="$work/$1.conf" "$zorva" <"$work/keys" >/dev/null); }
seconds() { local t0 t1; t0=$(date +%s.%N); "$@"; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
want=$((modules * files))
i=() d=()
for _ in $(seq 1 "${BENCH_ROUNDS:-7}"); do
  clean; i+=("$(seconds run image)")
  n=$(mdir -b -i "$work/a.img" :: | wc -l)
  [ "$n" = $want ] || { echo "onto the image: $n files" >&2; exit 1; }
  fsck.fat -n "$work/a.img" >/dev/null || { echo "the image is not clean" >&2; exit 1; }
  clean; d+=("$(seconds run capacity)")
  [ "$(find "$work/a" -type f | wc -l)" = $want ] || { echo "onto the directory: not $want files" >&2; exit 1; }
done
ib=$(median "${i[@]}") db=$(median "${d[@]}")
echo "files: $want in $groups groups onto one 1.44 MB diskette"
echo "image (format=1440):        ${i[*]} s (median $ib)"
echo "directory (capacity=):      ${d[*]} s (median $db)"
echo "ratio image/directory: $(echo "scale=2; $ib / $db" | bc)"
