#!/usr/bin/env bash
# What a new user meets first: run-demo without DIR keeps its temporary
# demo and says where, and ends with ZORVA's exit code (255 after Ctrl-C);
# ./run-tests --help answers without building; zorva-show-printout names
# itself in its errors. (The DOS programs' options: test_command_line.)
set -euo pipefail
source "$(dirname "$0")/lib/e2e.bash"

ln -s "$SOURCE_ROOT/site/show-printout" "$WORK/zorva-show-printout"
# zorva-show-printout, as the package installs it: its own name first.
rc=0
"$WORK/zorva-show-printout" --bogus > /dev/null 2> "$WORK/err" || rc=$?
[ "$rc" = 2 ] && [ "$(head -1 "$WORK/err")" = "zorva-show-printout: unknown option --bogus" ] ||
  fail "zorva-show-printout --bogus: exit code $rc: $(cat "$WORK/err")"
# ./run-tests --help: its usage, and nothing built.
usage=$(env BUILD_DIR="$WORK/no-build" "$SOURCE_ROOT/run-tests" --help) || fail "run-tests --help failed"
grep -q '^Usage: ./run-tests ' <<< "$usage" || fail "run-tests --help shows no usage: $usage"
[ ! -e "$WORK/no-build" ] || fail "run-tests --help built the suite"

# --- run-demo without DIR, ended with Ctrl-C in ZORVA: its temporary
# directory (under TMPDIR) is kept and named, and its exit code is 255.
mkdir "$WORK/tmp"
screen_has_line() { local s; s=$(screen_joined); grep -qxF -- "$1" <<< "$s"; }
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
test_pass "a new user's first steps: the demo kept and named, its exit code, run-tests --help, show-printout's name"
