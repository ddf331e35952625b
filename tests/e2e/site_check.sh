#!/usr/bin/env bash
# The site check: a fresh site passes; each fault of the table is named, one
# ✗ line with its reason and what to do, with exit code 1; and the check
# changes nothing (a listing of the site with modes and stamps, before and
# after every run, is the same).
set -euo pipefail
# shellcheck source=tests/e2e/lib/e2e.bash
source "$(dirname "$0")/lib/e2e.bash"

check="$BUILD_DIR/sitecheck/zorva-check-site"
site="$WORK/site"
"$SOURCE_ROOT/install-site" "$site" --programs "$BUILD_DIR" > "$WORK/install.log" ||
  { cat "$WORK/install.log" >&2; fail "install-site failed"; }
[ -x "$site/check-site" ] || fail "install-site left no check-site"
cp "$site/dosdrives.conf" "$WORK/dosdrives.conf.orig"

listing() { find "$1" -printf '%p %M %u:%g %s %T@ %C@\n' | LC_ALL=C sort; }
# run_check NAME DIR [ARGS...]: the check (from DIR), its output in
# $WORK/NAME.out, its exit code in $WORK/NAME.rc; the site must not change.
run_check() {
  local name=$1 dir=$2
  shift 2
  listing "$site" > "$WORK/before"
  set +e
  (cd "$dir" && "$@") > "$WORK/$name.out" 2> "$WORK/$name.err"
  echo $? > "$WORK/$name.rc"
  set -e
  listing "$site" > "$WORK/after"
  diff "$WORK/before" "$WORK/after" >&2 || fail "$name: the check changed the site"
}
expect_passes() {
  [ "$(cat "$WORK/$1.rc")" = 0 ] || fail "$1: exit code $(cat "$WORK/$1.rc"): $(cat "$WORK/$1.out" "$WORK/$1.err")"
  ! grep -v '^✓ ' "$WORK/$1.out" || fail "$1: a line without ✓"
  [ ! -s "$WORK/$1.err" ] || fail "$1: standard error: $(cat "$WORK/$1.err")"
}
# expect_fault NAME LINE: exit code 1 and LINE among the output, exactly.
expect_fault() {
  [ "$(cat "$WORK/$1.rc")" = 1 ] || fail "$1: exit code $(cat "$WORK/$1.rc"), expected 1: $(cat "$WORK/$1.out")"
  grep -qxF -- "$2" "$WORK/$1.out" ||
    fail "$1: no line$(printf '\n  %s\n' "$2")among$(printf '\n%s' "$(cat "$WORK/$1.out")")"
}
# with_map PATTERN LINE...: the map without its lines matching PATTERN, and
# with these lines.
with_map() {
  grep -v -- "$1" "$WORK/dosdrives.conf.orig" > "$site/dosdrives.conf" || true
  shift
  printf '%s\n' "$@" >> "$site/dosdrives.conf"
}
restore() { cp "$WORK/dosdrives.conf.orig" "$site/dosdrives.conf"; }

# --- A fresh site passes: as check-site in it, and from anywhere with its
# directory; with the site as the current directory's ancestor, by itself.
run_check fresh "$WORK" "$site/check-site"
expect_passes fresh
run_check fresh-dir / "$check" "$site"
expect_passes fresh-dir
run_check fresh-here "$site/c/ZORVA" "$check"
expect_passes fresh-here
cmp -s "$WORK/fresh.out" "$WORK/fresh-dir.out" || fail "check-site and zorva-check-site DIR differ"
expected_fresh=$(cat <<OUT
✓ the drive map $site/dosdrives.conf reads as the programs read it
✓ drive A: $site/a: a directory with capacity=1457664, readable and writable for root
✓ drive B: $site/b: a directory with capacity=1213952, readable and writable for root
✓ drive C: $site/c: a directory, readable and writable for root
✓ $site/c/ZORVA: the programs, ZORVA.INI, ZV1 and ZV2, the library C:\\MODULE
✓ module BEISPIEL (C:\\MODULE\\BEISPIEL\\): files 1, its programs found
✓ LPT1 $site/printer/LPT1: a directory, one file per job, writable for root
✓ LPT2 $site/printer/LPT2: a directory, one file per job, writable for root
✓ the host log $site/zorva.log: made at the first event
✓ the journal directory $site/ledger: writable for root
✓ the ledger $site/ledger/ledger.db: made at the first ingest
OUT
)
[ "$(cat "$WORK/fresh.out")" = "$expected_fresh" ] ||
  fail "fresh site:$(printf '\n---- expected\n%s\n---- actual\n%s' "$expected_fresh" "$(cat "$WORK/fresh.out")")"

# --- The faults, one at a time.
mkdir "$WORK/nowhere"
searched=$WORK/nowhere d=$WORK/nowhere
while [ "$d" != / ]; do
  d=$(dirname "$d")
  if [ "$d" = / ]; then searched+=" or /"; else searched+=", $d"; fi
done
run_check nomap "$WORK/nowhere" env -u DOSDRIVES "$check"
expect_fault nomap "✗ no drive map: DOSDRIVES is not set and there is no dosdrives.conf in $searched; name the site's directory (zorva-check-site DIR), or lay one out with zorva-install-site DIR"
# Started in a directory removed since: the search ends (it once went on for ever).
mkdir "$WORK/gone"
run_check gone "$WORK/gone" timeout 60 sh -c 'rmdir "$PWD" && exec env -u DOSDRIVES "$0"' "$check"
expect_fault gone "✗ no drive map: DOSDRIVES is not set and there is no dosdrives.conf in /; name the site's directory (zorva-check-site DIR), or lay one out with zorva-install-site DIR"

with_map '^$' "X:    x   bogus=1"
run_check badmap / "$check" "$site"
expect_fault badmap "✗ the drive map $site/dosdrives.conf line $(wc -l < "$site/dosdrives.conf"): unknown option 'bogus=1'; correct it (see dosdrives.conf(5))"
restore

# A site laid out by root, for an operator account.
chmod 755 "$WORK"
run_check other-user / "$check" --user nobody "$site"
# The programs write on C: only in the program directory, and on the
# diskette drives ZORVA.INI names.
expect_fault other-user "✗ $site/c/ZORVA: not writable for nobody (ZORVA makes its hand-over files ZORVA.KUN, .AZ, .ETI and .LS there); give nobody access (now owner root:root, mode drwxr-xr-x): zorva-install-site $site --group GROUP with nobody in GROUP (zorva(7), OPERATORS)"
expect_fault other-user "✗ ZORVA.INI line 45 names A: as a diskette drive, but $site/a is not writable for nobody; give nobody access (now owner root:root, mode drwxr-xr-x): zorva-install-site $site --group GROUP with nobody in GROUP (zorva(7), OPERATORS)"
expect_fault other-user "✗ $site/c/ZORVA/ZV1: not writable for nobody; give nobody access (now owner root:root, mode drwxr-xr-x): zorva-install-site $site --group GROUP with nobody in GROUP (zorva(7), OPERATORS)"
expect_fault other-user "✗ the host log $site/zorva.log: cannot be made in $site by nobody (nothing is logged); give nobody access (now owner root:root, mode drwxr-xr-x): zorva-install-site $site --group GROUP with nobody in GROUP (zorva(7), OPERATORS)"

# Diskette images: a truncated one, a read-only one.
mkdir "$site/diskettes"
mkfs.fat -C "$site/diskettes/a.img" 1440 > /dev/null
truncate -s 1000000 "$site/diskettes/a.img"
mkfs.fat -C "$site/diskettes/b.img" 1200 > /dev/null
chmod 444 "$site/diskettes/b.img"
with_map '^[AB]:' "A:    diskettes/a.img" "B:    diskettes/b.img"
run_check images / "$check" "$site"
grep -q '^✗ drive A: '"$site"'/diskettes/a.img: no sound diskette (DOS error 162)' "$WORK/images.out" ||
  fail "images: the truncated image is not named: $(cat "$WORK/images.out")"
expect_fault images "✗ drive B: $site/diskettes/b.img: a diskette image, but not writable for root (a write-protected diskette, 150); chmod u+w '$site/diskettes/b.img'"
rm -rf "$site/diskettes"
restore

# A pdf printer whose renderer is missing; a printer command not on PATH.
with_map '^LPT[12] ' "LPT1  |no-such-printer-command -d office" \
  "LPT2  pdf printer/LPT2  renderer=$WORK/no/escp-render"
run_check printers / env PATH=/usr/bin:/bin "$check" "$site"
expect_fault printers "✗ LPT1 |no-such-printer-command: no-such-printer-command is not on PATH (/usr/bin:/bin) (the printer is never ready, 152); install it, or name it with its path"
expect_fault printers "✗ LPT2 pdf $site/printer/LPT2: no renderer: $WORK/no/escp-render is not executable; its jobs are kept, but no PDF is made; install the renderer (zorva-install-site $site puts one beside the map), or give renderer=PATH"
restore

# An unwritable log.
sed -i "s|^LOG .*|LOG   $WORK/no/such/dir/zorva.log|" "$site/dosdrives.conf"
run_check log / "$check" "$site"
expect_fault log "✗ the host log $WORK/no/such/dir/zorva.log: cannot be made in $WORK/no/such/dir by root (nothing is logged); mkdir -p '$WORK/no/such/dir', or correct LOG"
restore

# Two modules of one group whose long host names share an alias.
prog="$site/c/ZORVA"
cp "$prog/ZORVA.INI" "$WORK/ZORVA.INI.orig"
lib="$site/c/MODULE"
alias_modules "$WORK/ZORVA.INI.orig" "$prog/ZORVA.INI" "$lib"
run_check aliases / "$check" "$site"
expect_fault aliases "✗ group HANDBUCH: $lib/BASIS/Handbuch Basis.pdf (module BASIS) and $lib/DRUCK/Handbuch Druck.pdf (module DRUCK) are both HANDBU~1.PDF to DOS; only the later reaches the diskette; rename one of them so that their names differ in the first six letters"

# A file that no empty diskette of the 5.25-inch drive takes.
head -c 1300000 /dev/zero > "$lib/DRUCK/GROSS.DAT"
run_check toolarge / "$check" "$site"
expect_fault toolarge "✗ module DRUCK (C:\\MODULE\\DRUCK\\): $lib/DRUCK/GROSS.DAT (1300000 bytes) fits no empty diskette in B: (1213952 bytes); a delivery on it stops; split the file, or deliver the module on the other format"
rm -rf "$lib/BASIS" "$lib/DRUCK"
cp "$WORK/ZORVA.INI.orig" "$prog/ZORVA.INI"

# --- The check writes no diskette, also where ZORVA.INI sends it to one: the
# library on A:, a blank diskette in a drive with format=, and a module
# program on B:, an image that format= would make. Nothing on any drive
# changes: the whole device byte for byte, the site's listing (run_check),
# no b.img made.
if [ "$(id -u)" = 0 ] && [ -e /dev/loop-control ] && command -v losetup > /dev/null; then
  # shellcheck source=tests/e2e/lib/loop.bash
  source "$(dirname "$0")/lib/loop.bash"
  blank_diskette "$WORK/blank.img"
  dev=""
  loop_attach dev "$WORK/blank.img"
  mkdir "$site/diskettes"
  with_map '^[AB]:' "A:    $dev device fixed format=1440" "B:    diskettes/b.img format=1200"
  # The library on one drive, a module program on the other.
  for drives in "A: B:" "B: A:"; do
    library=${drives% *} other=${drives#* }
    {
      head -42 "$WORK/ZORVA.INI.orig"
      printf '%-32s%-18s\r\n' "Laufwerk Modulbibliothek" "$library"
      sed -n 44,53p "$WORK/ZORVA.INI.orig"
      printf '       %-8s %-12s %-29s %-13s %-18s\r\n' BEISPIEL BEISPIEL Beispielmodul 'BEISPIEL\' "$other\\SETUP.EXE"
      tail -n +55 "$WORK/ZORVA.INI.orig"
    } > "$prog/ZORVA.INI"
    run_check "library-$library" / "$check" "$site"
    cmp "$dev" <(head -c 1474560 /dev/zero) || fail "library on $library: the check wrote onto the blank diskette in A:"
    [ ! -e "$site/diskettes/b.img" ] || fail "library on $library: the check made the image of B:"
    expect_fault "library-$library" "✓ drive A: $dev: a diskette drive, readable and writable for root, with a blank diskette of 1474560 bytes in it, which the programs format to 1440 KB at their first look"
    expect_fault "library-$library" "✓ drive B: $site/diskettes/b.img: not there yet; the programs format a 1200 KB diskette there at their first look"
  done
  cp "$WORK/ZORVA.INI.orig" "$prog/ZORVA.INI"
  rm -r "$site/diskettes"
  restore
else
  echo "note: no loop devices here (not root, or no loop driver); the diskette library row is left out" >&2
fi

# --- On a terminal, the terminal too: a large enough one, and one too small.
start_in_terminal "$WORK" "$site/check-site"
rc=$(wait_exit 20)
[ "$rc" = 0 ] || fail "check-site in tmux: exit code $rc: $(screen_text)"
eventually screen_has "✓ the terminal (TERM=tmux-256color): 90 x 30" || fail "no terminal line: $(screen_text)"
tmux -L "$SOCK" kill-server
E2E_ROWS=20 start_in_terminal "$WORK" "$site/check-site"
rc=$(wait_exit 20)
[ "$rc" = 1 ] || fail "check-site in a small terminal: exit code $rc"
eventually screen_has "✗ the terminal (TERM=tmux-256color) is 90 x 20, the programs need 80 x 25" ||
  fail "the small terminal is not named: $(screen_text)"

# --- The conventions of a command.
"$check" --help > "$WORK/help.out" || fail "--help: exit code $?"
grep -q '^Usage: zorva-check-site \[--user NAME\] \[SITE-DIR\]$' "$WORK/help.out" || fail "--help: $(cat "$WORK/help.out")"
[ "$("$check" --version)" = "zorva-check-site (ZORVA suite) $(sed -n 's/^project(zorva_suite VERSION \([0-9.]*\).*/\1/p' "$SOURCE_ROOT/CMakeLists.txt")" ] ||
  fail "--version: $("$check" --version)"
set +e
"$check" --bogus > /dev/null 2> "$WORK/wrong.err"
rc=$?
set -e
[ "$rc" = 2 ] && grep -q '^Usage: ' "$WORK/wrong.err" || fail "a wrong call: exit code $rc, $(cat "$WORK/wrong.err")"

test_pass "site_check: a fresh site passes, every fault is named, nothing changes"
