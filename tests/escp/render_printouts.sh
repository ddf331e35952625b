#!/usr/bin/env bash
# The printer streams of whole deliveries of both editions and of KALIBRO's
# test labels, rendered by escp-render and read back with poppler's pdfinfo and
# pdftotext and netpbm's PNG tools: page counts and sizes, words at their lines
# and columns, condensed pitch, umlauts and box drawing as Unicode, ink on the
# PNG of a label where the text stands and nowhere else.
set -euo pipefail
# shellcheck source=tests/e2e/lib/pass.bash
source "${SOURCE_ROOT:?}/tests/e2e/lib/pass.bash"
render=${ESCP_RENDER:?the escp-render program}
expected=${SOURCE_ROOT:?}/tests/e2e/expected
work=$(mktemp -d "${TMPDIR:-/tmp}/escp-render-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# "WxH WxH ..." in points, one per page.
sizes() { pdfinfo -f 1 -l 100000 "$1" | awk '/^Page +[0-9]+ size:/ { printf "%s%sx%s", n++ ? " " : "", $4, $6 }'; }
repeat() { local out=""; for ((i = 0; i < $1; i++)); do out+="${out:+ }$2"; done; echo "$out"; }

# Every word of a PDF as "PAGE LINE X TEXT": LINE counted from 1 at 6 lines per
# inch from the top of its page, X the word's left edge in 1/120 inch (12 a
# character at 10 cpi: column c starts at 12 * (c - 1)).
words() {
  pdftotext -bbox "$1" - 2>/dev/null | awk -F'"' '
    /<page / { page++ }
    /<word / {
      text = $0; sub(/.*">/, "", text); sub(/<\/word>.*/, "", text)
      gsub(/&amp;/, "\\&", text); gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text)
      line = int(($4 + $8) / 2 / 12) + 1
      printf "%d %d %d %s\n", page, line, int($2 / 0.6 + 0.5), text
    }'
}

# check_words PDF "PAGE LINE X TEXT"...
check_words() {
  local pdf=$1 list
  shift
  list=$(words "$pdf")
  for want in "$@"; do
    grep -qxF -- "$want" <<<"$list" || fail "$(basename "$pdf"): no word '$want'"
  done
}

check_text() {  # check_text PDF TEXT... (pdftotext -layout, UTF-8)
  local pdf=$1 text
  shift
  text=$(pdftotext -layout "$pdf" -)
  for want in "$@"; do
    grep -qF -- "$want" <<<"$text" || fail "$(basename "$pdf"): no text '$want'"
  done
}

render_pdf() {  # render_pdf NAME: the expected stream NAME.PRN to $work/NAME.pdf
  "$render" --pdf "$work/$1.pdf" "$expected/$1.PRN" >/dev/null || fail "$1: escp-render failed"
  pdfinfo "$work/$1.pdf" >/dev/null || fail "$1: pdfinfo cannot read the PDF"
}

label=576x96     # 8 inches by eight lines
paper12=576x864  # the single-printer edition's 72 lines
paper11=576x792  # the printer's own 11 inches

# Single-printer edition, one stream: two test labels, three diskette labels,
# two address labels, the summary label and a blank one; then the paper at 72
# lines: two delivery notes and one customer sheet.
render_pdf LPT1-edition1
pdf=$work/LPT1-edition1.pdf
[ "$(sizes "$pdf")" = "$(repeat 9 $label) $(repeat 3 $paper12)" ] ||
  fail "edition 1: page sizes $(sizes "$pdf")"
check_words "$pdf" \
  "1 1 72 XXXXXXXXXXXXXXXXXXXXXXXXXXXX" "1 3 72 X" "1 3 96 XXXXXXXXXXXXXXXXXXXXXXXX" "1 3 396 X" \
  "1 7 72 XXXXXXXXXXXXXXXXXXXXXXXXXXXX" \
  "3 4 84 GRAFIK" "3 5 84 Diskette" "3 6 84 --------------------------" "3 7 84 @DATE@" \
  "3 7 216 #104711#" "5 4 84 TEXT" \
  "6 3 84 Firma" "6 4 84 Ingenieurbüro" "6 6 84 Hauptstraße" "6 7 156 Stuttgart" \
  "8 3 84 Ingenieurbüro" "8 6 84 Kennung" "8 7 84 @DATE@" \
  "10 10 540 ┌─────────────────────────┐" "10 11 540 │" "10 11 564 L" "10 12 540 └─────────────────────────┘" \
  "10 13 120 Firma" "10 18 192 Stuttgart" "10 23 120 Datum:" "10 27 120 Sie" "10 30 168 3" \
  "10 30 192 Disketten" "10 35 156 12" "11 10 540 ┌─────────────────────────┐" \
  "12 6 540 ┌─────────────────────────┐" "12 7 564 K" "12 9 120 Lizenznr/Kundennr:" "12 9 348 104711" \
  "12 18 348 Ausgabegerät..........:" "12 18 636 HP7" "12 23 348 Kennung...............:" \
  "12 30 120 Lieferumfang:" "12 30 336 3" "12 38 120 Im" \
  "12 40 120 Programmgruppe:" "12 43 141 ALPHA" "12 43 428 ALPHA" "12 43 715 GAMMA"
[ -z "$(words "$pdf" | awk '$1 == 9')" ] || fail "edition 1: the label after the summary label is not blank"
check_text "$pdf" "Ingenieurbüro Müller" "& Söhne GmbH" "Hauptstraße 12" "gemäß unseren Geschäftsbedingungen" \
  "│ L I E F E R S C H E I N │" "└─────────────────────────┘" "Wörterbuch und Silbentrennung" \
  "Ausgabegerät" "Eingabegerät"

# Condensed print: 17.1 characters per inch, the margin before it at 10.
pitch=$(pdftotext -bbox -f 12 -l 12 "$pdf" - | awk -F'"' '/>GAMMA</ { printf "%.2f", 72 / (($6 - $2) / 5) }')
[ "$pitch" = 17.14 ] || fail "condensed file list at $pitch characters per inch"
pitch=$(pdftotext -bbox -f 12 -l 12 "$pdf" - | awk -F'"' '/>Lieferumfang:</ { printf "%.2f", 72 / (($6 - $2) / 13) }')
[ "$pitch" = 10.00 ] || fail "normal print at $pitch characters per inch"

# Two-printer edition: paper on LPT1 at the printer's own page length (address
# pages, two notes, two customer sheets each with its extra form feed), labels
# on LPT2.
render_pdf LPT1-edition2
pdf=$work/LPT1-edition2.pdf
[ "$(sizes "$pdf")" = "$(repeat 8 $paper11)" ] || fail "edition 2 paper: page sizes $(sizes "$pdf")"
check_words "$pdf" "1 3 84 Firma" "2 7 156 Stuttgart" "3 10 540 ┌─────────────────────────┐" "4 23 120 Datum:" \
  "5 23 348 Typ...................:" "5 40 108 Programmgruppe:" "7 9 120 Lizenznr/Kundennr:"
[ -z "$(words "$pdf" | awk '$1 == 6 || $1 == 8')" ] || fail "edition 2: no blank page after a customer sheet"
render_pdf LPT2-edition2
pdf=$work/LPT2-edition2.pdf
[ "$(sizes "$pdf")" = "$(repeat 5 $label)" ] || fail "edition 2 labels: page sizes $(sizes "$pdf")"
check_words "$pdf" "1 4 108 GRAFIK" "1 6 96 -----------------------" "3 5 108 Diskette" \
  "4 3 96 Ingenieurbüro" "4 6 96 Dongle-Typ" "4 7 96 @DATE@"
[ -z "$(words "$pdf" | awk '$1 == 5')" ] || fail "edition 2: the last label is not blank"

# KALIBRO: one test label per key.
for n in 1 3 4; do
  render_pdf "KALIBRO-$n"
  pdf=$work/KALIBRO-$n.pdf
  [ "$(sizes "$pdf")" = "$(repeat "$n" $label)" ] || fail "KALIBRO-$n: page sizes $(sizes "$pdf")"
  check_words "$pdf" "$n 1 72 XXXXXXXXXXXXXXXXXXXXXXXXXXXX" "$n 5 96 XXXXXXXXXXXXXXXXXXXXXXXX"
done

# One PDF of several files: their pages in order.
"$render" --pdf "$work/both.pdf" "$expected/KALIBRO-1.PRN" "$expected/LPT2-edition2.PRN" >/dev/null
[ "$(sizes "$work/both.pdf")" = "$(repeat 6 $label)" ] || fail "two files in one PDF: $(sizes "$work/both.pdf")"

# The PNG of a test label at 72 dpi (a pixel a point): ink in every character
# cell of the solid block, none in the frame's hollow line, none beside the
# label's text or below it.
mkdir "$work/png"
[ "$("$render" --dpi 72 --png "$work/png" "$expected/KALIBRO-1.PRN")" = "$work/png/KALIBRO-1-001.png" ] ||
  fail "PNG: not the one file KALIBRO-1-001.png"
pngtopnm "$work/png/KALIBRO-1-001.png" | ppmtopgm | pnmtoplainpnm >"$work/label.pgm"
verdict=$(awk '
  NR == 1 { next }
  NR == 2 { w = $1; h = $2; next }
  NR == 3 { next }
  { for (i = 1; i <= NF; i++) { x = n % w; y = int(n / w); n++
      if ($i >= 128) continue
      col = int((x + 0.5) / 7.2) + 1; line = int((y + 0.5) / 12) + 1
      if (col < 7 || col > 34 || line > 7) outside++
      else if (line == 2 && col >= 9 && col <= 32) hollow++
      else if (line >= 3 && line <= 5 && col >= 9 && col <= 32) cell[line, col] = 1 } }
  END {
    for (line = 3; line <= 5; line++) for (col = 9; col <= 32; col++) if (!cell[line, col]) empty++
    printf "%dx%d outside=%d hollow=%d empty-cells=%d", w, h, outside, hollow, empty }' "$work/label.pgm")
[ "$verdict" = "576x96 outside=0 hollow=0 empty-cells=0" ] || fail "PNG of the test label: $verdict"

# A delivery as PNG pages: one per page.
"$render" --png "$work/png" "$expected/LPT1-edition1.PRN" >/dev/null
pages=("$work/png"/LPT1-edition1-[0-9][0-9][0-9].png)
[ -e "${pages[0]}" ] && [ "${#pages[@]}" = 12 ] || fail "PNG: not 12 pages of edition 1"

echo "render_printouts: $failures failures"
[ "$failures" = 0 ] || exit 1
test_pass "render_printouts"
