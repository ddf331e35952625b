#!/usr/bin/env bash
# The ESC/P renderer against paps: a customer sheet whose file list runs over
# 200 pages of 72 lines, rendered to PDF by escp-render, against paps (text to
# PostScript through pango) on the same text without control codes, in the
# same pitch and pages (paps of Debian 12 writes PostScript only; with
# BENCH_PS2PDF=1 also paps | ps2pdf, the way paps gets to a PDF, one run, as
# ghostscript takes minutes over paps' glyph pictures). Then escp-render's time
# per page and most memory for sheets of 10 to 1,000 pages.
#
#   bench/escp_render.sh [BUILD_DIR]    (default: build-run-bench, Release, no sanitizers)
#
# Each figure is the best of five runs (BENCH_ROUNDS=n for another count),
# the programs taken in turns. Needs paps (apt-get install paps).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$src/build-run-bench}")
rounds=${BENCH_ROUNDS:-5}
command -v paps >/dev/null || { echo "escp_render: paps is missing (apt-get install paps)" >&2; exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE="${BENCH_BUILD_TYPE:-Release}" -DZORVA_SANITIZE=OFF \
    -DZORVA_BENCH=ON -DZORVA_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target escp-render >/dev/null
render=$build/escp/escp-render

work=$(mktemp -d "${TMPDIR:-/tmp}/escp-bench-XXXXXX")
[ -n "${BENCH_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

# sheet PAGES: the customer sheet's head, then file-list lines (margin, SI,
# 121 characters, DC2, CR LF) to PAGES pages of 72 lines, then a form feed,
# as DRUCKEN prints it; sheet.prn for escp-render, sheet.txt (the same text,
# UTF-8, a form feed every 72 lines, no control codes) for paps.
sheet() {
  awk -v pages="$1" -v prn="$work/sheet-$1.prn" -v txt="$work/sheet-$1.txt" '
    function out(margin, line, condensed) {
      printf "%s%s%s%s\r\n", margin, condensed ? "\017" : "", line, condensed ? "\022" : "" > prn
      printf "%s%s\n", margin, line > txt
      if (++n % 72 == 0 && n < pages * 72) printf "\f" > txt
    }
    BEGIN {
      printf "\033CH" > prn
      for (i = 0; i < 5; i++) out("", "", 0)
      out(sprintf("%45s", ""), "K u n d e n - I n f o", 0)
      out("          ", "Lizenznr/Kundennr: 104711", 0)
      out("          ", "Kundenanschrift:   Firma Ingenieurbuero Mueller", 0)
      out("          ", "Im Einzelnen handelt es sich dabei um die folgenden Dateien:", 0)
      e = "   D%07d.DAT  05.03.1993  08:04:06"  # 37 characters, as a file entry
      while (n < pages * 72 - 1) {  # the closing form feed ends the last page
        f = n * 3
        out("          ", sprintf(e "   \263" e "   \263" e "  ", f, f + 1, f + 2), 1)
      }
      printf "\f" > prn
    }'
  iconv -f CP437 -t UTF-8 "$work/sheet-$1.txt" >"$work/sheet-$1.utf8" && mv "$work/sheet-$1.utf8" "$work/sheet-$1.txt"
}

best() {  # best COMMAND...: the best wall time of $rounds runs, in seconds
  local best="" t0 t1 t
  for ((r = 0; r < rounds; r++)); do
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    t=$(((t1 - t0) / 1000))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  awk -v us="$best" 'BEGIN { printf "%.3f", us / 1e6 }'
}

pages_of_pdf() { pdfinfo "$1" 2>/dev/null | awk '/^Pages:/ { print $2 }'; }
paps_pdf() { paps --paper=legal --cpi=17.14 --lpi=6 --left-margin=18 --right-margin=18 --top-margin=18 --bottom-margin=18 "$1" | ps2pdf - "$2"; }

sheet 200
"$render" --pdf "$work/escp.pdf" "$work/sheet-200.prn" >/dev/null
paps --paper=legal --cpi=17.14 --lpi=6 --left-margin=18 --right-margin=18 --top-margin=18 --bottom-margin=18 "$work/sheet-200.txt" >"$work/paps.ps" 2>/dev/null
echo "200-page customer sheet: $(stat -c %s "$work/sheet-200.prn") bytes of printer stream;" \
  "escp-render makes $(pages_of_pdf "$work/escp.pdf") PDF pages," \
  "paps $(grep -c '^%%Page:' "$work/paps.ps") PostScript pages"

# In turns, so that a slow moment of the machine falls on both.
t_escp=() t_paps=() t_ps2pdf=()
have_gs=""
[ "${BENCH_PS2PDF:-}" = 1 ] && command -v ps2pdf >/dev/null && have_gs=1
for ((turn = 0; turn < 3; turn++)); do
  t_escp+=("$(best "$render" --pdf "$work/escp.pdf" "$work/sheet-200.prn")")
  t_paps+=("$(best paps --paper=legal --cpi=17.14 --lpi=6 --left-margin=18 --right-margin=18 --top-margin=18 --bottom-margin=18 "$work/sheet-200.txt")")
done
[ -z "$have_gs" ] || t_ps2pdf+=("$(rounds=1 best paps_pdf "$work/sheet-200.txt" "$work/paps.pdf")")
min() { printf '%s\n' "$@" | sort -g | head -1; }
e=$(min "${t_escp[@]}") p=$(min "${t_paps[@]}")
echo
echo "| 200 pages to PDF | seconds | ratio to paps |"
echo "|---|---:|---:|"
echo "| escp-render (ESC/P stream to PDF) | $e | $(awk -v a="$e" -v b="$p" 'BEGIN { printf "%.2f", a / b }') |"
echo "| paps (text to PostScript) | $p | 1.00 |"
if [ -n "$have_gs" ]; then
  g=$(min "${t_ps2pdf[@]}")
  echo "| paps \\| ps2pdf (text to PDF) | $g | $(awk -v a="$g" -v b="$p" 'BEGIN { printf "%.2f", a / b }') |"
fi

# The start (fonts, an empty job's one page) is paid once a job; the last
# column is the time per page without it.
: >"$work/empty.prn"
start=$(best "$render" --pdf "$work/size.pdf" "$work/empty.prn")
echo
echo "Start of a job (an empty stream): $start s"
echo
# Memory: the most resident at once (GNU time), where /usr/bin/time is there.
rss() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1 && awk '{ printf "%.1f", $1 / 1024 }' "$work/rss"
  else
    echo "-"
  fi
}
echo "| pages | seconds | milliseconds per page | without the start | most memory, MB |"
echo "|---:|---:|---:|---:|---:|"
for pages in 10 100 1000; do
  [ -f "$work/sheet-$pages.prn" ] || sheet "$pages"
  t=$(best "$render" --pdf "$work/size.pdf" "$work/sheet-$pages.prn")
  [ "$(pages_of_pdf "$work/size.pdf")" = "$pages" ] || echo "escp_render: $pages pages expected" >&2
  m=$(rss "$render" --pdf "$work/size.pdf" "$work/sheet-$pages.prn")
  awk -v t="$t" -v n="$pages" -v s="$start" -v m="$m" \
    'BEGIN { printf "| %d | %.3f | %.2f | %.2f | %s |\n", n, t, t * 1000 / n, (t - s) * 1000 / n, m }'
done
