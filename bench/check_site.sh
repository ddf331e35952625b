#!/usr/bin/env bash
# The site check on a big library: zorva-check-site on a fresh site whose
# module BEISPIEL holds FILES files (default 20,000) of 4 KB, its median
# time of BENCH_ROUNDS runs (default 5), and its system calls per library
# file (strace -f -c). CHECK_BEFORE=EXE: an older zorva-check-site in the
# same rounds, in turns.
#
#   bench/check_site.sh [BUILD_DIR]   (default: build-run-bench, Release)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$src/build-run-bench}")
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZORVA_SANITIZE=OFF -DZORVA_BENCH=ON \
    -DZORVA_TESTS=OFF >/dev/null
fi
jobs=$(nproc); [ "$jobs" -le 8 ] || jobs=8
cmake --build "$build" -j "$jobs" >/dev/null
check=$build/sitecheck/zorva-check-site
files=${FILES:-20000}
work=$(mktemp -d "${TMPDIR:-/tmp}/zorva-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
site=$work/site
"$src/install-site" "$site" --programs "$build" >/dev/null
lib=$site/c/MODULE/BEISPIEL
head -c 4096 /dev/urandom >"$work/block"
for f in $(seq -w 1 "$files"); do cp "$work/block" "$lib/F$f.DAT"; done

"$check" "$site" >"$work/out" || { cat "$work/out" >&2; echo "the site check failed" >&2; exit 1; }
strace -f -c -o "$work/calls" "$check" "$site" >/dev/null
calls=$(awk '$NF == "total" {print $4}' "$work/calls")
seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
t=() b=()
for _ in $(seq 1 "${BENCH_ROUNDS:-5}"); do
  t+=("$(seconds "$check" "$site")")
  [ -z "${CHECK_BEFORE:-}" ] || b+=("$(seconds "$CHECK_BEFORE" "$site")")
done
echo "library files: $files, on $(df --output=fstype "$work" | tail -1), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "check-site: ${t[*]} s (median $(median "${t[@]}") s); system calls per library file:" \
  "$(echo "scale=1; $calls / $files" | bc)"
if [ -n "${CHECK_BEFORE:-}" ]; then
  # An older check may find fault with a site of today: its exit code is not what is timed.
  strace -f -c -o "$work/calls" "$CHECK_BEFORE" "$site" >/dev/null || true
  calls=$(awk '$NF == "total" {print $4}' "$work/calls")
  echo "before: ${b[*]} s (median $(median "${b[@]}") s); system calls per library file:" \
    "$(echo "scale=1; $calls / $files" | bc)"
fi
