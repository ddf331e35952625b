#!/usr/bin/env bash
# The pdf printer kind with the real programs, headless: each job kept as its
# raw bytes and drawn beside them as a PDF, both complete when the program is
# done; the label printer's width; the command that gets each finished PDF;
# a failing renderer or command keeps the job and the exit code and is
# reported in the host log, or on standard error without one; bad map lines.
set -euo pipefail
# shellcheck source=tests/e2e/lib/pass.bash
source "${SOURCE_ROOT:?}/tests/e2e/lib/pass.bash"
build=${BUILD_DIR:?}
expected=${SOURCE_ROOT:?}/tests/e2e/expected
kalibro=$build/kalibro/KALIBRO.EXE
drucken=$build/drucken/DRUCKEN2.EXE
work=$(mktemp -d "${TMPDIR:-/tmp}/pdf-printer-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
sizes() { pdfinfo -f 1 -l 1000 "$1" 2>/dev/null | awk '/^Page +[0-9]+ size:/ { printf "%s%sx%s", n++ ? " " : "", $4, $6 }'; }

# site MAP-LINES...: a fresh installation in $work/site with these lines
# after its drive C:.
site() {
  rm -rf "$work/site"
  mkdir -p "$work/site/c" "$work/site/out"
  { echo "C:  c"; printf '%s\n' "$@"; } >"$work/site/dosdrives.conf"
}
# run PROGRAM KEYS: the program in C:\ with the keys, headless; exit code in $rc.
run() {
  rc=0
  (cd "$work/site/c" && printf "$2" | DOS_CONSOLE=headless DOSDRIVES=../dosdrives.conf "$1" \
    >"$work/stdout" 2>"$work/stderr") || rc=$?
}

# A label printer of 100 mm and a command that keeps what it is handed.
cat >"$work/hand-over" <<'EOF'
#!/bin/sh
# hand-over FILE: keeps a copy and the arguments it got.
echo "$@" >>"$(dirname "$0")/handed.args"
cp "$1" "$(dirname "$0")/handed.pdf"
EOF
chmod +x "$work/hand-over"
site "LPT2  pdf out  width=100  |$work/hand-over" "LOG  zorva.log"
run "$kalibro" 'x'
[ "$rc" = 0 ] || fail "KALIBRO: exit code $rc"
cmp -s "$work/site/out/LPT2-0001.PRN" "$expected/KALIBRO-1.PRN" || fail "KALIBRO: the raw job differs"
[ "$(sizes "$work/site/out/LPT2-0001.pdf")" = "283.465x96" ] ||
  fail "KALIBRO: PDF pages $(sizes "$work/site/out/LPT2-0001.pdf"), not one label 100 mm wide"
pdftotext "$work/site/out/LPT2-0001.pdf" - | grep -q XXXXXXXXXXXXXXXXXXXXXXXXXXXX || fail "KALIBRO: no text in the PDF"
cmp -s "$work/handed.pdf" "$work/site/out/LPT2-0001.pdf" || fail "the command did not get the PDF"
[ "$(cat "$work/handed.args")" = "$work/site/out/LPT2-0001.pdf" ] || fail "the command got: $(cat "$work/handed.args")"
grep -q 'LPT2' "$work/site/zorva.log" && fail "a good job was logged as a failure: $(cat "$work/site/zorva.log")"
# The next job is the next number.
run "$kalibro" '\rx'
[ -f "$work/site/out/LPT2-0002.PRN" ] && [ "$(sizes "$work/site/out/LPT2-0002.pdf")" = "283.465x96 283.465x96" ] ||
  fail "second job: $(ls "$work/site/out")"

# DRUCKEN, two-printer edition: both printers pdf, the jobs closed by the program.
site "LPT1  pdf out" "LPT2  pdf out  width=100"
cp "$expected/ZORVA-edition2.KUN" "$work/site/c/ZORVA.KUN"
cp "$expected/ZORVA.AZ" "$expected/ZORVA.ETI" "$expected/ZORVA.LS" "$work/site/c/"
run "$drucken" '\r\r'
[ "$rc" = 0 ] || fail "DRUCKEN: exit code $rc ($(cat "$work/stderr"))"
[ "$(sizes "$work/site/out/LPT1-0001.pdf")" = "576x792 576x792 576x792 576x792 576x792 576x792 576x792 576x792" ] ||
  fail "DRUCKEN paper: $(sizes "$work/site/out/LPT1-0001.pdf")"
[ "$(sizes "$work/site/out/LPT2-0001.pdf")" = "283.465x96 283.465x96 283.465x96 283.465x96 283.465x96" ] ||
  fail "DRUCKEN labels: $(sizes "$work/site/out/LPT2-0001.pdf")"

# Failures after a good print: the job stays whole, the exit code 0, the
# report in the host log, or on standard error without one.
# name ; map line ; where the report goes ; the report
cases=(
  "no renderer;LPT2 pdf out renderer=$work/absent;log;LPT2 pdf $work/site/out: no PDF of LPT2-0001.PRN: cannot start $work/absent: No such file or directory"
  "renderer fails;LPT2 pdf out renderer=/bin/false;log;no PDF of LPT2-0001.PRN: /bin/false ended with status 1"
  "command fails;LPT2 pdf out |false now;log;LPT2-0001.pdf not handed to false: false ended with status 1"
  "no host log;LPT2 pdf out renderer=/bin/false;stderr;no PDF of LPT2-0001.PRN: /bin/false ended with status 1"
)
for row in "${cases[@]}"; do
  IFS=';' read -r what line where report <<<"$row"
  if [ "$where" = log ]; then site "$line" "LOG zorva.log"; else site "$line"; fi
  run "$kalibro" 'x'
  [ "$rc" = 0 ] || fail "$what: exit code $rc"
  cmp -s "$work/site/out/LPT2-0001.PRN" "$expected/KALIBRO-1.PRN" || fail "$what: the raw job is not whole"
  if [ "$where" = log ]; then
    grep -qF -- "$report" "$work/site/zorva.log" || fail "$what: log $(cat "$work/site/zorva.log")"
  else
    grep -qF -- "$report" "$work/stderr" || fail "$what: standard error '$(cat "$work/stderr")'"
  fi
  if ls "$work/site/out/"*.part >/dev/null 2>&1; then fail "$what: a half-written PDF is left"; fi
done

# A renderer that never answers holds the program render-timeout= per page
# at most (KALIBRO's one label counts as two pages), then it is ended and the
# job stays as its bytes. timeout= ; the whole limit named in the log
printf '#!/bin/sh\necho $$ >"%s"\nexec sleep infinity\n' "$work/stuck.pid" >"$work/stuck"
chmod +x "$work/stuck"
for row in "0.2 0.4" "1 2"; do
  read -r limit whole <<<"$row"
  site "LPT2 pdf out renderer=$work/stuck render-timeout=$limit" "LOG zorva.log"
  run "$kalibro" 'x'
  [ "$rc" = 0 ] || fail "stuck renderer ($limit s): exit code $rc"
  grep -qF -- "no PDF of LPT2-0001.PRN: $work/stuck took longer than $whole s" "$work/site/zorva.log" ||
    fail "stuck renderer ($limit s): log $(cat "$work/site/zorva.log")"
  cmp -s "$work/site/out/LPT2-0001.PRN" "$expected/KALIBRO-1.PRN" || fail "stuck renderer ($limit s): the raw job is not whole"
  if kill -0 "$(cat "$work/stuck.pid")" 2>/dev/null; then fail "stuck renderer ($limit s): it runs on"; fi
done

# Bad lines of the drive map: the program does not start, and says why.
# options ; message
for row in "width=abc;bad width 'width=abc'" "width=5;bad width 'width=5'" "colour=1;unknown option 'colour=1'" \
           "|  ;empty command after '|'" "render-timeout=0;bad render-timeout 'render-timeout=0'" \
           "render-timeout=1m;bad render-timeout 'render-timeout=1m'"; do
  IFS=';' read -r option message <<<"$row"
  site "LPT2 pdf out $option"
  run "$kalibro" 'x'
  [ "$rc" != 0 ] && grep -qF -- "$message" "$work/stderr" || fail "map 'LPT2 pdf out $option': exit $rc, '$(cat "$work/stderr")'"
done

# An installation laid out by install-site: its drive map's pdf line names
# no renderer, the copy install-site put beside the map draws the job, and
# the program directory (drive C:) holds no renderer.
installed=$work/installed
"$SOURCE_ROOT/install-site" "$installed" --edition 2 --programs "$build" >"$work/install.log" ||
  fail "install-site: $(cat "$work/install.log")"
[ -x "$installed/escp-render" ] || fail "install-site put no escp-render beside the drive map"
[ ! -e "$installed/c/ZORVA/escp-render" ] || fail "install-site put escp-render onto drive C:"
sed -i 's|^LPT2 .*|LPT2  pdf printer/LPT2  width=100|' "$installed/dosdrives.conf"
rc=0
(cd "$installed/c/ZORVA" && printf 'x' | env -u DOSDRIVES DOS_CONSOLE=headless ./KALIBRO.EXE \
  >"$work/stdout" 2>"$work/stderr") || rc=$?
[ "$rc" = 0 ] || fail "KALIBRO in an installation: exit code $rc ($(cat "$work/stderr"))"
cmp -s "$installed/printer/LPT2/LPT2-0001.PRN" "$expected/KALIBRO-1.PRN" || fail "installation: the raw job differs"
[ "$(sizes "$installed/printer/LPT2/LPT2-0001.pdf")" = "283.465x96" ] ||
  fail "installation: PDF pages '$(sizes "$installed/printer/LPT2/LPT2-0001.pdf")' ($(cat "$installed/zorva.log"))"
pdftotext "$installed/printer/LPT2/LPT2-0001.pdf" - | grep -q XXXXXXXXXXXXXXXXXXXXXXXXXXXX ||
  fail "installation: no label text in the PDF"
# The site's show-printout draws with the same copy, with no other renderer at hand.
(env -u ESCP_RENDER PATH=/usr/bin:/bin "$installed/show-printout" --pdf "$work/shown.pdf" \
   "$installed/printer/LPT2/LPT2-0001.PRN") >"$work/shown.log" 2>&1 || fail "show-printout --pdf: $(cat "$work/shown.log")"
[ "$(sizes "$work/shown.pdf")" = "576x96" ] || fail "show-printout --pdf: pages '$(sizes "$work/shown.pdf")'"
pdftotext "$work/shown.pdf" - | grep -q XXXXXXXXXXXXXXXXXXXXXXXXXXXX || fail "show-printout --pdf: no label text"

echo "pdf_printer: $failures failures"
[ "$failures" = 0 ] || exit 1
test_pass "pdf_printer"
