#!/usr/bin/env bash
# Whole delivery: ZORVA.EXE, headless, delivers 50 modules with 5,000 files
# (about 200 MB) in 10 groups onto a diskette drive with room enough, against a
# shell script that makes the same moves with cp -p, mv and rm, or against a
# minimal program that makes them with calls relative to directory
# descriptors (delivery_moves.cpp).
#
#   bench/delivery.sh [BUILD_DIR]     (default: build-run-bench, Release, no sanitizers;
#                                      BENCH_BUILD_TYPE=RelWithDebInfo for another type)
#
# The shape of the delivery, from the environment:
#   MODULES=50 FILES=100 NGROUPS=10 SIZE=40960   modules (at most 50), files per
#                                   module, program groups, bytes per file
#   CAPACITY=BYTES                  the diskette drive with capacity=
#   PREFILL=N                       N files already on the diskette
#   LONG=1                          library files with long names sharing a prefix
#   PEER=script|moves|plain|half|journal|watch
#                                   the peer: the shell script (default), the
#                                   minimal same-moves program, ZORVA onto the
#                                   same drive without capacity=, ZORVA
#                                   delivering half the files per module, or
#                                   ZORVA without the delivery journal (ZORVA
#                                   then writes one: LEDGER in its map, and
#                                   capacity= of 2 GB unless CAPACITY says
#                                   otherwise, so that A: is a diskette drive),
#                                   or ZORVA with the kernel's reports of host
#                                   changes (DOS_HOST_WATCH=1)
#
# Prints the median of five runs of each (BENCH_ROUNDS=n for another count),
# taken in turns with the order rotated each round, and the ratio ZORVA / peer;
# the user time per delivered file and the peak memory of each.
#   ZORVA_BEFORE=EXE                another ZORVA.EXE (an older build) timed in
#                                   the same rounds, with its ratio to ZORVA
#   TMPDIR=DIR                      where the site lies (/dev/shm for tmpfs)
# BENCH_PROFILE="perf record -g" (or strace -c ...) runs ZORVA once under that
# command instead. BENCH_SYSCALLS=1 counts the system calls of ZORVA and of the
# script and of the minimal program (strace -f -c) per delivered file instead
# of timing them (BENCH_KEEP=FILE keeps ZORVA's strace table there).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib/delivery_site.bash
. "$src/bench/lib/delivery_site.bash"
build=$(realpath -m "${1:-$src/build-run-bench}")
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE="${BENCH_BUILD_TYPE:-Release}" -DZORVA_SANITIZE=OFF \
    -DZORVA_BENCH=ON -DZORVA_TESTS=OFF >/dev/null
fi
jobs=$(nproc); [ "$jobs" -le 8 ] || jobs=8
cmake --build "$build" -j "$jobs" --target ZORVA.EXE >/dev/null
zorva=$build/zorva/ZORVA.EXE
moves=$build/delivery_moves
[ "$moves" -nt "$src/bench/delivery_moves.cpp" ] ||
  c++ -std=c++20 -O2 -Wall -Werror -o "$moves" "$src/bench/delivery_moves.cpp"

modules=${MODULES:-50} files=${FILES:-100} size=${SIZE:-40960} groups=${NGROUPS:-10}
capacity=${CAPACITY:-} prefill=${PREFILL:-0} long=${LONG:-} peer=${PEER:-script}
[ "$peer" != journal ] || capacity=${capacity:-2000000000}
work=$(mktemp -d "${TMPDIR:-/tmp}/zorva-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
c=$work/c prog=$work/c/ZORVA lib=$work/c/LIB disk=$work/a
mkdir -p "$prog/ZV1" "$prog/ZV2" "$lib" "$disk"
printf 'C:  %s\nA:  %s %s\n' "$c" "$disk" "${capacity:+capacity=$capacity}" >"$work/dosdrives.conf"
printf 'C:  %s\nA:  %s\n' "$c" "$disk" >"$work/plain.conf"
# PEER=journal: the same map with the journal; ZORVA runs on it.
zorva_map=$work/dosdrives.conf
if [ "$peer" = journal ]; then
  mkdir -p "$work/ledger"
  { cat "$work/dosdrives.conf"; echo "LEDGER ledger"; } >"$work/journal.conf"
  zorva_map=$work/journal.conf
fi
printf '#!/bin/sh\nexit 0\n' >"$prog/DRUCKEN.EXE"
chmod +x "$prog/DRUCKEN.EXE"

# The library: module Mnn in group Gg, files Fnnn.DAT of 40 KB each.
head -c "$size" /dev/urandom >"$work/block"
# PEER=half: the same modules with every second file, in a library of its own.
fname() { if [ "$long" ]; then echo "Lieferbestandteil_Modul_$1_Datei_$2.daten"; else echo "F$1$2.DAT"; fi; }
for m in $(seq -f %02g 1 $modules); do
  mkdir -p "$lib/M$m" "$work/half/M$m"
  for f in $(seq -w 1 $files); do
    cp "$work/block" "$lib/M$m/$(fname "$m" "$f")"
    [ $((10#$f % 2)) = 0 ] && ln "$lib/M$m/$(fname "$m" "$f")" "$work/half/M$m/"
  done
done
find "$lib" "$work/half" -type f -exec touch -d '1993-03-05 08:04:06' {} +
mkdir -p "$work/prefill"
for f in $(seq 1 "$prefill"); do head -c 512 "$work/block" >"$work/prefill/P$(printf %07d "$f").DAT"; done

write_catalogue "$prog/ZORVA.INI" "$modules" "$groups"
write_keys "$work/keys" "$modules" "$groups"

clean() {
  find "$disk" "$prog/ZV1" "$prog/ZV2" "$work/ledger" -mindepth 1 -delete 2>/dev/null || true
  [ "$prefill" = 0 ] || cp -p "$work/prefill"/* "$disk/"
  sync
}
delivered() { echo $(( $(find "$disk" -type f | wc -l) - prefill )); }

run_zorva() {
  (cd "$prog" && DOS_CONSOLE=headless DOSDRIVES="${1:-$zorva_map}" "$zorva" <"$work/keys" >/dev/null)
}
run_plain() { run_zorva "$work/plain.conf"; }
run_journal() { run_zorva "$work/dosdrives.conf"; }
run_watch() { DOS_HOST_WATCH=1 run_zorva; }
run_half() {
  mv "$lib" "$work/full" && mv "$work/half" "$lib"
  run_zorva
  mv "$lib" "$work/half" && mv "$work/full" "$lib"
}

# The same moves by hand: stage each module, collect it, copy the group, clear.
run_script() {
  local g m
  for g in $(seq 1 $groups); do
    for m in $(seq -f %02g $(( (g - 1) * modules / groups + 1 )) $(( g * modules / groups ))); do
      cp -p "$lib/M$m"/* "$prog/ZV1/"
      mv -f "$prog/ZV1"/* "$prog/ZV2/"
    done
    cp -p "$prog/ZV2"/* "$disk/"
    rm -f "$prog/ZV2"/*
  done
}

run_moves() { "$moves" "$lib" "$prog/ZV1" "$prog/ZV2" "$disk" "$modules" "$groups"; }

# One run, timed: wall seconds, user seconds, peak kilobytes (of the biggest process).
timed() {
  /usr/bin/time -f '%e %U %M' -o "$work/time" bash -c "$1"
  cat "$work/time"
}
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
export -f run_zorva run_plain run_half run_script run_moves run_journal run_watch
export work zorva zorva_map moves lib prog disk modules groups
if [ "${BENCH_PROFILE:-}" ]; then clean; $BENCH_PROFILE bash -c "cd '$prog' && DOS_CONSOLE=headless DOSDRIVES='$zorva_map' '$zorva' <'$work/keys' >/dev/null"; exit; fi
if [ "${BENCH_SYSCALLS:-}" ]; then
  calls() { awk '$NF == "total" {print $(NF-2)}' "$1"; }
  clean; strace -f -c -o "$work/z.strace" bash -c "cd '$prog' && DOS_CONSOLE=headless DOSDRIVES='$zorva_map' '$zorva' <'$work/keys' >/dev/null"
  clean; export -f run_script; export lib prog disk modules groups
  strace -f -c -o "$work/s.strace" bash -c run_script
  clean; strace -f -c -o "$work/m.strace" "$moves" "$lib" "$prog/ZV1" "$prog/ZV2" "$disk" "$modules" "$groups"
  n=$((modules * files))
  per() { echo "scale=1; $(calls "$1") / $n" | bc; }
  [ -z "${BENCH_KEEP:-}" ] || cp "$work/z.strace" "$BENCH_KEEP"
  echo "files: $n; system calls per delivered file: ZORVA $(per "$work/z.strace")," \
    "script $(per "$work/s.strace"), minimal program $(per "$work/m.strace")"
  exit
fi
want=$((modules * files)) peerWant=$((modules * files))
[ "$peer" = half ] && peerWant=$((modules * (files / 2)))
runners=(zorva "$peer")
[ -z "${ZORVA_BEFORE:-}" ] || runners+=(before)
run_before() { zorva=$ZORVA_BEFORE run_zorva; }
export -f run_before
export ZORVA_BEFORE
declare -A wall user peak med
for round in $(seq 1 "${BENCH_ROUNDS:-5}"); do
  n=${#runners[@]}
  for k in $(seq 0 $((n - 1))); do
    r=${runners[$(( (k + round) % n ))]}
    clean
    read -r w u m < <(timed "run_$r")
    got=$(delivered) expect=$want
    [ "$r" = "$peer" ] && expect=$peerWant
    [ "$got" = "$expect" ] || { echo "$r delivered $got files" >&2; exit 1; }
    if [ "$r" = zorva ] && [ "$peer" = journal ]; then
      journalled=$(cat "$work"/ledger/*.ndjson | grep -c '"ev":"file"' || true)
      [ "$journalled" = "$want" ] || { echo "the journal holds $journalled files, not $want" >&2; exit 1; }
    fi
    wall[$r]+="$w " user[$r]+="$u " peak[$r]+="$m "
  done
done
echo "files: $want, bytes: $((want * size)), capacity: ${capacity:-none}, prefill: $prefill," \
  "long names: ${long:-no}, on $(df --output=fstype "$work" | tail -1), load $(cut -d' ' -f1-3 /proc/loadavg)"
for r in "${runners[@]}"; do
  # shellcheck disable=SC2086
  w=$(median ${wall[$r]}) u=$(median ${user[$r]}) m=$(median ${peak[$r]})
  med[$r]=$w
  echo "$r: ${wall[$r]}s (median $w s; user $(echo "scale=1; $u * 1000000 / $want" | bc) us/file; peak ${m} KB)"
done
echo "ratio ZORVA/$peer: $(echo "scale=2; ${med[zorva]} / ${med[$peer]}" | bc)"
[ -z "${ZORVA_BEFORE:-}" ] || echo "ratio ZORVA/before: $(echo "scale=2; ${med[zorva]} / ${med[before]}" | bc)" \
  "before/$peer: $(echo "scale=2; ${med[before]} / ${med[$peer]}" | bc)"
