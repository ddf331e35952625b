#!/usr/bin/env bash
# What a new user meets first: run-demo without DIR keeps its temporary
# demo and says where, and ends with ZORVA's exit code (255 after Ctrl-C);
# ./run-tests --help answers without building; the DOS programs refuse a
# host option in one line with no screen, and still ignore a DOS word as the
# originals did; zorva-show-printout names itself in its errors.
set -euo pipefail
source "$(dirname "$0")/lib/e2e.bash"

# --- The DOS programs and a host option, a row each: the command (run in
# $WORK, no terminal), its exit code and its standard error exactly.
site="$WORK/site"
"$SOURCE_ROOT/install-site" "$site" --programs "$BUILD_DIR" > "$WORK/install.log" ||
  { cat "$WORK/install.log" >&2; fail "install-site failed"; }
ln -s "$SOURCE_ROOT/site/show-printout" "$WORK/zorva-show-printout"
exe="$site/c/ZORVA"
option_refused() { echo "$1: unknown option $2 (it takes none but --help and --version)"; }
while IFS='|' read -r cmd rc err; do
  [ -n "$cmd" ] || continue
  read -ra words <<< "$cmd"
  got=0
  (cd "$WORK" && "${words[@]}") < /dev/null > "$WORK/out" 2> "$WORK/err" || got=$?
  [ "$got" = "$rc" ] || fail "$cmd: exit code $got, not $rc: $(cat "$WORK/err")"
  [ "$(cat "$WORK/err")" = "$err" ] || fail "$cmd: standard error$(printf '\n  %s\n' "$(cat "$WORK/err")")not$(printf '\n  %s' "$err")"
  [ ! -s "$WORK/out" ] || fail "$cmd wrote on standard output (a screen?): $(cat -A "$WORK/out")"
done <<ROWS
$exe/ZORVA.EXE --no-such-option|2|$(option_refused ZORVA.EXE --no-such-option)
$exe/ZORVA.EXE -x|2|$(option_refused ZORVA.EXE -x)
$exe/DRUCKEN.EXE --quiet|2|$(option_refused DRUCKEN.EXE --quiet)
$exe/KALIBRO.EXE -h|2|$(option_refused KALIBRO.EXE -h)
$exe/ZORVA.EXE /Q --force|2|$(option_refused ZORVA.EXE --force)
ROWS
# A DOS word is no option: the program starts as on DOS (and, without a
# terminal, says it needs one).
rc=0
(cd "$exe" && ./ZORVA.EXE /Q) < /dev/null > /dev/null 2> "$WORK/err" || rc=$?
[ "$rc" = 1 ] && grep -q "needs a terminal" "$WORK/err" || fail "ZORVA.EXE /Q: exit code $rc: $(cat "$WORK/err")"
# zorva-show-printout, as the package installs it: its own name first.
rc=0
"$WORK/zorva-show-printout" --bogus > /dev/null 2> "$WORK/err" || rc=$?
[ "$rc" = 2 ] && [ "$(head -1 "$WORK/err")" = "zorva-show-printout: unknown option --bogus" ] ||
  fail "zorva-show-printout --bogus: exit code $rc: $(cat "$WORK/err")"
# ./run-tests --help: its usage, and nothing built.
env BUILD_DIR="$WORK/no-build" "$SOURCE_ROOT/run-tests" --help | grep -q '^Usage: ./run-tests ' ||
  fail "run-tests --help shows no usage"
[ ! -e "$WORK/no-build" ] || fail "run-tests --help built the suite"

# --- run-demo without DIR, ended with Ctrl-C in ZORVA: its temporary
# directory (under TMPDIR) is kept and named, and its exit code is 255.
mkdir "$WORK/tmp"
screen_has_line() { local s; s=$(screen_text); grep -qxF -- "$1" <<< "$s"; }
export E2E_ROWS=60
start_in_terminal "$SOURCE_ROOT" env TMPDIR="$WORK/tmp" ./run-demo --programs "$BUILD_DIR"
wait_for "Press Enter to start ZORVA"
press Enter
wait_for "ZORVA V 1.0"
press C-c
rc=$(wait_exit 60)
demo=$(find "$WORK/tmp" -mindepth 1 -maxdepth 1 -name 'zorva-demo.*' -type d)
[ -n "$demo" ] && [ -f "$demo/dosdrives.conf" ] || fail "no demo kept in $WORK/tmp: $(ls -A "$WORK/tmp")"
eventually screen_has "ZORVA ended with exit code 255." || fail "no exit code 255: $(screen_text)"
for line in "The demo stays in a temporary directory for another look:" "  $demo" "Remove it with: rm -rf $demo"; do
  eventually screen_has_line "$line" || fail "the demo does not say where it stays ($line): $(screen_text)"
done
[ "$rc" = 255 ] || fail "run-demo ended with $rc after ZORVA's 255"
test_pass "PASS: a new user's first steps: the demo kept and named, exit codes, options refused"
