#!/usr/bin/env bash
# escp-render's most memory (and time) when a line is printed over and over,
# for 1, 10 and 40 MB of printer stream, against the same size of plain text
# (80-column lines, nothing printed over) run in turns with it. Three kinds
# of printing over: one place struck again and again (A CR), a whole line
# printed again and again (bold by striking twice, without end), and 223
# different characters over the same 80 places in turn, again and again.
# Goal: flat, the most memory the same for 1, 10 and 40 MB.
#
#   bench/escp_overprint.sh [BUILD_DIR]    (default: build-run-bench, Release, no sanitizers)
#
# BENCH_PEER=PATH adds another escp-render side by side (the landed one, built
# from main), up to BENCH_PEER_MB megabytes (default 10: the renderer before
# this took some 280 bytes per byte printed over). Each figure is the best of
# BENCH_ROUNDS runs (default 3).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$src/build-run-bench}")
rounds=${BENCH_ROUNDS:-3}
peer=${BENCH_PEER:-}
peer_mb=${BENCH_PEER_MB:-10}
[ -x /usr/bin/time ] || { echo "escp_overprint: GNU time is missing (apt-get install time)" >&2; exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE="${BENCH_BUILD_TYPE:-Release}" -DZORVA_SANITIZE=OFF \
    -DZORVA_BENCH=ON -DZORVA_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target escp-render >/dev/null
render=$build/escp/escp-render

work=$(mktemp -d "${TMPDIR:-/tmp}/escp-overprint-XXXXXX")
[ -n "${BENCH_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

# stream KIND MB: $work/KIND-MB.prn, MB megabytes of KIND, then CR LF.
stream() {
  KIND=$1 BYTES=$(($2 << 20)) perl -e '
    my %unit = (
      cell  => "A\r",
      line  => "Summe der Lieferung: 3 Disketten, 12 Dateien, 1.234.567 Bytes   Seite 1 von 1\r",
      mixed => join("", map { chr($_) x 80 . "\r" } grep { $_ != 127 } 32 .. 255),
      plain => join("", map { sprintf "Zeile %06d: Text ohne Ueberdruck, achtzig Zeichen lang, wie eine Liste........\r\n", $_ } 1 .. 800));
    my $u = $unit{$ENV{KIND}};
    print substr($u x (int($ENV{BYTES} / length $u) + 1), 0, $ENV{BYTES}), "\r\n";' >"$work/$1-$2.prn"
}

# measure RENDERER FILE: "MB SECONDS", the least of $rounds runs each.
measure() {
  local best_m="" best_t="" r m t
  for ((r = 0; r < rounds; r++)); do
    /usr/bin/time -f '%M %e' -o "$work/time" "$1" --pdf "$work/out.pdf" "$2" >/dev/null 2>&1 ||
      { echo "escp_overprint: $1 failed on $2" >&2; exit 1; }
    read -r m t <"$work/time"
    if [ -z "$best_m" ] || [ "$m" -lt "$best_m" ]; then best_m=$m; fi
    if [ -z "$best_t" ] || awk -v a="$t" -v b="$best_t" 'BEGIN { exit !(a < b) }'; then best_t=$t; fi
  done
  awk -v m="$best_m" -v t="$best_t" 'BEGIN { printf "%.1f %.2f", m / 1024, t }'
}

kinds=(cell line mixed plain)
declare -A label=([cell]="one place struck again and again (A CR)" [line]="a line printed again and again"
  [mixed]="223 characters in turn over 80 places" [plain]="plain text, nothing printed over (the peer)")
declare -A rss secs peer_rss peer_secs
for mb in 1 10 40; do
  for kind in "${kinds[@]}"; do stream "$kind" "$mb"; done
  # In turns, so that a slow moment of the machine falls on all.
  for kind in "${kinds[@]}"; do
    read -r rss[$kind-$mb] secs[$kind-$mb] <<<"$(measure "$render" "$work/$kind-$mb.prn")"
    if [ -n "$peer" ] && [ "$mb" -le "$peer_mb" ]; then
      read -r peer_rss[$kind-$mb] peer_secs[$kind-$mb] <<<"$(measure "$peer" "$work/$kind-$mb.prn")"
    fi
  done
  rm -f "$work"/*-"$mb".prn
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf(a / b < 0.1 ? "%.3f" : "%.2f", a / b) }'; }
echo "escp-render to PDF: most memory in MB (GNU time, maximum resident set) and seconds, best of $rounds"
echo
echo "| stream | 1 MB | 10 MB | 40 MB | 40 MB / 1 MB | 40 MB against plain text |"
echo "|---|---:|---:|---:|---:|---:|"
for kind in "${kinds[@]}"; do
  printf '| %s | %s MB, %s s | %s MB, %s s | %s MB, %s s | %s | %s |\n' "${label[$kind]}" \
    "${rss[$kind-1]}" "${secs[$kind-1]}" "${rss[$kind-10]}" "${secs[$kind-10]}" "${rss[$kind-40]}" "${secs[$kind-40]}" \
    "$(ratio "${rss[$kind-40]}" "${rss[$kind-1]}")" "$(ratio "${rss[$kind-40]}" "${rss[plain-40]}")"
done
if [ -n "$peer" ]; then
  echo
  echo "The same streams through $peer (up to $peer_mb MB):"
  echo
  echo "| stream | MB | this escp-render | $(basename "$peer") beside it | memory ratio |"
  echo "|---|---:|---:|---:|---:|"
  for kind in "${kinds[@]}"; do
    for mb in 1 10 40; do
      [ -n "${peer_rss[$kind-$mb]:-}" ] || continue
      printf '| %s | %d | %s MB, %s s | %s MB, %s s | %s |\n' "${label[$kind]}" "$mb" \
        "${rss[$kind-$mb]}" "${secs[$kind-$mb]}" "${peer_rss[$kind-$mb]}" "${peer_secs[$kind-$mb]}" \
        "$(ratio "${rss[$kind-$mb]}" "${peer_rss[$kind-$mb]}")"
    done
  done
fi
