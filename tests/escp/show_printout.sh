#!/usr/bin/env bash
# show-printout --pdf and --png hand the printer files to the renderer, found
# by ESCP_RENDER or, in an installed layout, in ../lib/zorva/; the text view
# stays the default.
set -euo pipefail
# shellcheck source=tests/e2e/lib/pass.bash
source "${SOURCE_ROOT:?}/tests/e2e/lib/pass.bash"
render=${ESCP_RENDER:?the escp-render program}
src=${SOURCE_ROOT:?}
expected=$src/tests/e2e/expected
work=$(mktemp -d "${TMPDIR:-/tmp}/show-printout-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pages() { pdfinfo "$1" 2>/dev/null | awk '/^Pages:/ { print $2 }'; }

"$src/site/show-printout" --pdf "$work/all.pdf" "$expected/LPT1-edition2.PRN" "$expected/LPT2-edition2.PRN" >/dev/null ||
  fail "--pdf failed"
[ "$(pages "$work/all.pdf")" = 13 ] || fail "--pdf: $(pages "$work/all.pdf") pages, not 8 + 5"
"$src/site/show-printout" --png "$work/png" "$expected/KALIBRO-3.PRN" >/dev/null || fail "--png failed"
[ "$(ls "$work/png")" = "$(printf 'KALIBRO-3-%03d.png\n' 1 2 3)" ] || fail "--png: $(ls "$work/png")"
text=$("$src/site/show-printout" "$expected/KALIBRO-1.PRN")
grep -qF "⟨ESC C 8⟩" <<<"$text" || fail "the text view is gone"

# Installed as a package: the command on PATH, the renderer under lib/zorva/.
mkdir -p "$work/usr/bin" "$work/usr/lib/zorva"
cp "$src/site/show-printout" "$work/usr/bin/zorva-show-printout"
cp "$render" "$work/usr/lib/zorva/escp-render"
(unset ESCP_RENDER; PATH=/usr/bin:/bin "$work/usr/bin/zorva-show-printout" --pdf "$work/inst.pdf" "$expected/KALIBRO-1.PRN") \
  >/dev/null || fail "installed: --pdf failed"
[ "$(pages "$work/inst.pdf")" = 1 ] || fail "installed: no PDF of one page"

rc=0
"$src/site/show-printout" --pdf "$work/x.pdf" "$work/absent.PRN" 2>"$work/err" || rc=$?
[ "$rc" = 1 ] && grep -qF "cannot read $work/absent.PRN" "$work/err" || fail "absent file: exit $rc, $(cat "$work/err")"

echo "show_printout: $failures failures"
[ "$failures" = 0 ] || exit 1
test_pass "show_printout"
