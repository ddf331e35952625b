#!/usr/bin/env bash
# escp-render on bad input and bad command lines: a clear message, the right
# exit code, nothing half-written; streams that are odd but readable render.
set -euo pipefail
# shellcheck source=tests/e2e/lib/pass.bash
source "${SOURCE_ROOT:?}/tests/e2e/lib/pass.bash"
render=${ESCP_RENDER:?the escp-render program}
work=$(mktemp -d "${TMPDIR:-/tmp}/escp-bad-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

printf 'A\r\n' >good.prn
: >empty.prn
printf 'Text\r\n\033' >cut-escape.prn
printf '\033C' >cut-length.prn
printf '\033C\000\000A\033C\377B\r\n' >odd-lengths.prn
head -c $((10 << 20)) /dev/urandom >noise.prn
awk 'BEGIN { for (i = 0; i < 100000; i++) printf "Zeile ohne Seitenvorschub\r\n" }' >lines.prn
head -c 200000 /dev/zero | tr '\0' '\f' >feeds.prn
head -c $((5 << 19)) /dev/zero | tr '\0' A | sed 's/A/A\r/g' >strokes.prn
mkdir -p out readonly && chmod 555 readonly

# case | arguments | exit code | message on standard error (a fixed string) | pages of out.pdf
# (- none written, any: a PDF that pdfinfo reads)
cases=(
  "missing file|--pdf out.pdf absent.prn|1|cannot read absent.prn: No such file or directory|-"
  "a directory|--pdf out.pdf out|1|cannot read out: Is a directory|-"
  "no such output directory|--pdf nowhere/out.pdf good.prn|1|cannot write nowhere/out.pdf: No such file or directory|-"
  "no files named|--pdf out.pdf|2|name the printer files to render|-"
  "no output named|good.prn|2|name either --pdf OUT.pdf or --png DIR|-"
  "both outputs|--pdf out.pdf --png out good.prn|2|name either --pdf OUT.pdf or --png DIR|-"
  "width not a number|--width wide --pdf out.pdf good.prn|2|--width takes the paper width in millimetres|-"
  "unknown option|--colour --pdf out.pdf good.prn|2|unknown option --colour|-"
  "200000 form feeds|--pdf out.pdf feeds.prn|1|feeds.prn has more than 100000 pages; nothing rendered|-"
  "empty stream: one blank page|--pdf out.pdf empty.prn|0||1"
  "escape cut off at the end|--pdf out.pdf cut-escape.prn|0||1"
  "page length cut off: one blank page|--pdf out.pdf cut-length.prn|0||1"
  "page lengths of 0 and 255 lines|--pdf out.pdf odd-lengths.prn|0||1"
  "100000 lines without a form feed|--pdf out.pdf lines.prn|0||1516"
  "10 MB of binary noise|--pdf out.pdf noise.prn|0||any"
  "5 MB of one place printed over|--pdf out.pdf strokes.prn|0||1"
)
for row in "${cases[@]}"; do
  IFS='|' read -r what args code message pages <<<"$row"
  rm -f out.pdf
  rc=0
  # shellcheck disable=SC2086
  "$render" $args >stdout 2>stderr || rc=$?
  [ "$rc" = "$code" ] || fail "$what: exit code $rc, not $code ($(cat stderr))"
  if [ -n "$message" ]; then
    grep -qF -- "$message" stderr || fail "$what: message '$(cat stderr)', not '$message'"
  else
    [ ! -s stderr ] || fail "$what: said '$(cat stderr)'"
  fi
  case "$pages" in
    -) ;;
    any) pdfinfo out.pdf >/dev/null 2>&1 || fail "$what: pdfinfo cannot read the PDF" ;;
    *) got=$(pdfinfo out.pdf 2>/dev/null | awk '/^Pages:/ { print $2 }')
       [ "$got" = "$pages" ] || fail "$what: ${got:-no} pages, not $pages" ;;
  esac
  if [ "$code" != 0 ] && [ -e out.pdf ]; then fail "$what: failed and left out.pdf"; fi
  if ls ./*.part nowhere/*.part >/dev/null 2>&1; then fail "$what: left a .part file"; fi
done

# --help and --version on standard output with exit 0; a wrong call gives the
# usage on standard error with exit 2 (the table above has the reasons).
usage_head="usage: escp-render [--width MM] --pdf OUT.pdf FILE..."
for args in "--help" "--pdf out.pdf --help" "--version" "--colour"; do
  rc=0
  # shellcheck disable=SC2086
  "$render" $args >stdout 2>stderr || rc=$?
  case "$args" in
    *--help) want_rc=0 out=$(head -1 stdout) err=$(cat stderr) want_out=$usage_head want_err="" ;;
    --version) want_rc=0 out=$(cat stdout) err=$(cat stderr) want_out="escp-render (ZORVA suite) ${ZORVA_VERSION:?}" want_err="" ;;
    *) want_rc=2 out=$(cat stdout) err=$(sed -n 2p stderr) want_out="" want_err=$usage_head ;;
  esac
  [ "$rc/$out/$err" = "$want_rc/$want_out/$want_err" ] ||
    fail "escp-render $args: exit $rc, standard output '$out', standard error '$err'"
done
rc=0
"$render" --version >/dev/full 2>stderr || rc=$?
[ "$rc" = 1 ] && grep -qF "standard output" stderr || fail "--version to a full disk: exit $rc, '$(cat stderr)'"

# A PNG directory that cannot be written: the message names the file.
rc=0
"$render" --png readonly good.prn >/dev/null 2>stderr || rc=$?
if [ "$(id -u)" != 0 ]; then
  [ "$rc" = 1 ] && grep -qF 'cannot write readonly/good-001.png: Permission denied' stderr ||
    fail "unwritable PNG directory: exit $rc, '$(cat stderr)'"
fi

echo "render_bad_inputs: $failures failures"
[ "$failures" = 0 ] || exit 1
test_pass "render_bad_inputs"
