#!/usr/bin/env bash
# Every command of the suite and every script of a site answers --help on
# standard output with exit code 0 and --version with the suite's version;
# a wrong call gives the usage on standard error with exit code 2. The DOS
# programs ignore other arguments, as on DOS, and are asked the first two only.
set -euo pipefail
# shellcheck source=tests/e2e/lib/e2e.bash
source "$(dirname "$0")/lib/e2e.bash"

version=$(sed -n 's/^project(zorva_suite VERSION \([0-9.]*\).*/\1/p' "$SOURCE_ROOT/CMakeLists.txt")
site="$WORK/site"
"$SOURCE_ROOT/install-site" "$site" --programs "$BUILD_DIR" > "$WORK/install.log" ||
  { cat "$WORK/install.log" >&2; fail "install-site failed"; }

# answers COMMAND [wrong]: --help and --version as above; with "wrong", a
# wrong call too.
answers() {
  local cmd=$1 name rc
  name=$(basename "$cmd")
  set +e
  "$cmd" --help > "$WORK/out" 2> "$WORK/err" < /dev/null
  rc=$?
  set -e
  [ "$rc" = 0 ] || fail "$name --help: exit code $rc: $(cat "$WORK/err")"
  grep -qi '^usage: ' "$WORK/out" || fail "$name --help: no usage on standard output: $(cat "$WORK/out")"
  [ ! -s "$WORK/err" ] || fail "$name --help wrote to standard error: $(cat "$WORK/err")"
  out=$("$cmd" --version < /dev/null) || fail "$name --version: exit code $?"
  # A site's copy of a command may give the command's name (zorva-check-site).
  case "${out#zorva-}" in
    "${name#zorva-}"" (ZORVA suite) $version" | "${name#zorva-}"" (ZORVA suite) $version, "*) ;;
    *) fail "$name --version says '$out', not its name and the suite's version $version" ;;
  esac
  [ "${2:-}" = wrong ] || return 0
  set +e
  "$cmd" --no-such-option > "$WORK/out" 2> "$WORK/err" < /dev/null
  rc=$?
  set -e
  [ "$rc" = 2 ] || fail "$name --no-such-option: exit code $rc"
  grep -qi 'usage: ' "$WORK/err" || fail "$name --no-such-option: no usage on standard error: $(cat "$WORK/err")"
  [ ! -s "$WORK/out" ] || fail "$name --no-such-option wrote to standard output"
}

for cmd in "$SOURCE_ROOT/install-site" "$SOURCE_ROOT/run-demo" "$SOURCE_ROOT/site/swap-diskette" \
    "$SOURCE_ROOT/site/show-printout" "$SOURCE_ROOT/site/build-programs" \
    "$BUILD_DIR/sitecheck/zorva-check-site" "$BUILD_DIR/escp/escp-render" \
    "$site/start-zorva" "$site/start-kalibro" "$site/swap-diskette" "$site/show-printout" \
    "$site/check-site" "$site/escp-render"; do
  answers "$cmd" wrong
done
[ ! -e "$site/write-diskette" ] || answers "$site/write-diskette" wrong
[ ! -e "$BUILD_DIR/writediskette/zorva-write-diskette" ] || answers "$BUILD_DIR/writediskette/zorva-write-diskette" wrong
for exe in "$site/c/ZORVA/ZORVA.EXE" "$site/c/ZORVA/DRUCKEN.EXE" "$site/c/ZORVA/KALIBRO.EXE"; do
  answers "$exe"
done

# install-site lays a site into a new or empty directory, or over a site;
# one among other files only with --force.
mkdir "$WORK/busy"
echo keep > "$WORK/busy/notes.txt"
set +e
"$SOURCE_ROOT/install-site" "$WORK/busy" --programs "$BUILD_DIR" > "$WORK/out" 2> "$WORK/err"
rc=$?
set -e
[ "$rc" = 1 ] || fail "install-site into a directory with other files: exit code $rc"
[ "$(cat "$WORK/err")" = "install-site: $WORK/busy holds files and no site (no dosdrives.conf): give a new or empty directory, or --force to lay the site out among its files" ] ||
  fail "install-site into a directory with other files says: $(cat "$WORK/err")"
[ "$(ls -A "$WORK/busy")" = notes.txt ] || fail "install-site refused, but changed the directory"
"$SOURCE_ROOT/install-site" "$WORK/busy" --programs "$BUILD_DIR" --force > "$WORK/out" || fail "install-site --force failed"
[ -f "$WORK/busy/dosdrives.conf" ] && [ "$(cat "$WORK/busy/notes.txt")" = keep ] || fail "install-site --force: no site, or a lost file"
"$SOURCE_ROOT/install-site" "$site" --programs "$BUILD_DIR" > "$WORK/out" || fail "install-site over a site failed"

# swap-diskette outside a site names every directory it looked in, whole.
mkdir -p "$WORK/nowhere/deep"
searched=$WORK/nowhere/deep d=$WORK/nowhere/deep
while [ "$d" != / ]; do
  d=$(dirname "$d")
  if [ "$d" = / ]; then searched+=" or /"; else searched+=", $d"; fi
done
set +e
(cd "$WORK/nowhere/deep" && env -u DOSDRIVES "$SOURCE_ROOT/site/swap-diskette" A) > "$WORK/out" 2> "$WORK/err"
rc=$?
set -e
[ "$rc" = 1 ] || fail "swap-diskette outside a site: exit code $rc"
[ "$(cat "$WORK/err")" = "swap-diskette: no drive map: DOSDRIVES is not set and there is no dosdrives.conf in $searched: run it in a site, or set DOSDRIVES" ] ||
  fail "swap-diskette outside a site says: $(cat "$WORK/err")"

test_pass "conventions: every command answers --help, --version and a wrong call alike"
