#!/usr/bin/env bash
# The host's words for a failure: each fault of the table below is run
# headless in a laid-out site; the DOS side (the screen, the exit code) must
# be what it always was, standard error must hold exactly the host lines
# after the terminal is given back, and the host log the event with its
# cause. One case runs in tmux, where standard error meets the terminal.
set -euo pipefail
# shellcheck source=tests/e2e/lib/e2e.bash
source "$(dirname "$0")/lib/e2e.bash"

site="$WORK/site"
prog="$site/c/ZORVA"
"$SOURCE_ROOT/install-site" "$site" --programs "$BUILD_DIR" > "$WORK/install.log" ||
  { cat "$WORK/install.log" >&2; fail "install-site failed"; }
cp "$site/dosdrives.conf" "$WORK/dosdrives.conf.orig"
# The customer form taken as offered and confirmed, no module marked: the
# run starts at once.
form_keys=$'\r'$(printf '\r%.0s' {1..16})J$'\e'

# run_case NAME DIR PROGRAM KEYS [VAR=VALUE...]: runs PROGRAM headless in DIR
# with KEYS; $WORK/NAME.{rc,err,dump} hold its exit code, standard error and
# screen dump. The log is emptied first.
run_case() {
  local name=$1 dir=$2 program=$3 keys=$4
  shift 4
  : > "$site/zorva.log" 2>/dev/null || true
  printf '%s' "$keys" > "$WORK/$name.keys"
  set +e
  (cd "$dir" && timeout 20 env DOS_CONSOLE=headless DOS_SCREEN_DUMP="$WORK/$name.dump" "$@" \
     "$program" < "$WORK/$name.keys" > "$WORK/$name.out" 2> "$WORK/$name.err")
  echo $? > "$WORK/$name.rc"
  set -e
}

# The exit code, standard error (exactly, on stdin of expect_err) and the
# screen: its non-blank rows as "NN|text" (expect_screen).
expect_rc() { [ "$(cat "$WORK/$1.rc")" = "$2" ] || fail "$1: exit code $(cat "$WORK/$1.rc"), expected $2: $(cat "$WORK/$1.err")"; }
expect_err() {
  local want
  want=$(cat)
  [ "$(cat "$WORK/$1.err")" = "$want" ] ||
    fail "$1: standard error differs:$(printf '\n---- expected\n%s\n---- actual\n%s' "$want" "$(cat "$WORK/$1.err")")"
}
screen_rows() { head -25 "$1" | sed 's/ *$//' | awk '$0 != "" { printf "%02d|%s\n", NR, $0 }'; }
expect_screen() {
  local want
  want=$(cat)
  [ -s "$WORK/$1.dump" ] || fail "$1: no screen dump"
  [ "$(screen_rows "$WORK/$1.dump")" = "$want" ] ||
    fail "$1: the screen differs:$(printf '\n---- expected\n%s\n---- actual\n%s' "$want" "$(screen_rows "$WORK/$1.dump")")"
}
# The events of the host log, without date, time and process id.
log_events() { sed -E 's/^[0-9-]{10} [0-9:]{8} ([^[]*)\[[0-9]+\]: /\1: /' "${1:-$site/zorva.log}"; }
expect_log() {
  local want
  want=$(cat)
  [ "$(log_events)" = "$want" ] ||
    fail "$1: the log differs:$(printf '\n---- expected\n%s\n---- actual\n%s' "$want" "$(log_events)")"
}
restore_map() { cp "$WORK/dosdrives.conf.orig" "$site/dosdrives.conf"; }
set_log() { restore_map; sed -i "s|^LOG .*|LOG   $1|" "$site/dosdrives.conf"; }

kalibro_screen() {
  cat <<'SCREEN'
05|        VELM EDV
06|        Softwarekommissionierung V 1.0 (ZORVA)
08|        Hilfsprogramm: KALIBRO
09|        --------------------------------------
11|        Mit diesem Tool kann die Etikettenbahn im dedizierten
12|        Etikettendrucker von DRUCKEN ausgerichtet werden.
14|        Durch Drücken einer beliebigen Taste wird eine Etikette
15|        ausgedruckt. Diese kann dann justiert und erneut bedruckt
16|        werden.
18|        KALIBRO wird verlassen durch Eingabe von X.
SCREEN
}

# --- No drive map: C: is the start directory, and C:\ZORVA is not on it.
nomap="$WORK/nomap/c/ZORVA"
mkdir -p "$nomap"
cp "$prog/ZORVA.INI" "$prog/ZORVA.EXE" "$nomap/"
searched=$nomap d=$nomap
while [ "$d" != / ]; do
  d=$(dirname "$d")
  [ ! -e "$d/dosdrives.conf" ] || fail "a dosdrives.conf above the test: $d"
  if [ "$d" = / ]; then searched+=" or /"; else searched+=", $d"; fi
done
run_case nomap "$nomap" ./ZORVA.EXE "$form_keys"
expect_rc nomap 3
expect_err nomap <<ERR
Runtime error 003 at chdir C:\\ZORVA.
ZORVA.EXE: chdir C:\\ZORVA: $nomap/ZORVA: No such file or directory
ZORVA.EXE: no drive map: DOSDRIVES is not set and there is no dosdrives.conf in $searched
ZORVA.EXE: so drive C: is the start directory $nomap, and there are no other drives, no printers and no log
ZORVA.EXE: see: zorva-check-site
ERR
expect_screen nomap <<'SCREEN'
01|Es konnte nicht in das Verzeichnis \ZV1 und/oder \ZV2 des Programm-
02|verzeichnisses gewechselt werden.
04|Schwerwiegender Fehler. Programm wurde angehalten.
07|Bitte installieren Sie ZORVA erneut unter Beachtung der Installations-
08|hinweise im Handbuch.
10|Runtime error 003 at chdir C:\ZORVA.
SCREEN

# --- A log that cannot take a line: reported once after the end, and the
# program runs as it would without one, never held by it.
mkfifo "$WORK/fifo.log"
mkdir "$WORK/log-dir"
while IFS='|' read -r name log why; do
  set_log "$log"
  run_case "$name" "$prog" ./KALIBRO.EXE X
  expect_rc "$name" 0
  expect_err "$name" <<< "KALIBRO.EXE: the host log $log cannot be written: $why (LOG in $site/dosdrives.conf)"
  kalibro_screen | expect_screen "$name"
done <<CASES
log-missing-dir|$WORK/no/such/dir/zorva.log|No such file or directory
log-fifo|$WORK/fifo.log|a FIFO that no program reads
log-directory|$WORK/log-dir|Is a directory
log-full-device|/dev/full|No space left on device
CASES
restore_map

# --- A site laid out by root, run by an operator account: the first file
# ZORVA writes is refused. The log and the journal cannot be written either:
# each said once (the run id given, so that the journal's name is known).
chmod 755 "$WORK"
dumps="$WORK/as-nobody"
mkdir -m 1777 "$dumps"
run_id=0b7e2f4c-5d1a-4c3b-9e8f-1a2b3c4d5e6f
run_as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env env PATH=/usr/bin:/bin ZORVA_RUN_ID=$run_id "$@"; }
printf '%s' "$form_keys" > "$dumps/keys"
set +e
(cd "$prog" && run_as_nobody DOS_CONSOLE=headless DOS_SCREEN_DUMP="$dumps/nobody.dump" ./ZORVA.EXE \
   < "$dumps/keys" > "$WORK/nobody.out" 2> "$WORK/nobody.err")
echo $? > "$WORK/nobody.rc"
set -e
cp "$dumps/nobody.dump" "$WORK/nobody.dump"
expect_rc nobody 5
expect_err nobody <<ERR
Runtime error 005 at create ZORVA.KUN.
ZORVA.EXE: create C:\\ZORVA\\ZORVA.KUN: $prog/ZORVA.KUN: Permission denied
ZORVA.EXE: the host log $site/zorva.log cannot be written: Permission denied (LOG in $site/dosdrives.conf)
ZORVA.EXE: the journal $site/ledger/$run_id.ndjson cannot be written: Permission denied (LEDGER in $site/dosdrives.conf)
ZORVA.EXE: see: $site/check-site
ERR
[ "$(screen_rows "$WORK/nobody.dump" | sed -n 20p)" = "20|║ Runtime error 005 at create ZORVA.KUN.                                       ║" ] ||
  fail "nobody: the screen's row 20 is $(screen_rows "$WORK/nobody.dump" | sed -n 20p)"
# With a log the operator may write, the event and its cause are there.
chmod 666 "$site/zorva.log"
: > "$site/zorva.log"
(cd "$prog" && run_as_nobody DOS_CONSOLE=headless ./ZORVA.EXE < "$dumps/keys" > /dev/null 2>&1) || true
expect_log nobody <<LOG
ZORVA.EXE: start in C:\\ZORVA
ZORVA.EXE: the journal $site/ledger/$run_id.ndjson cannot be written: Permission denied
ZORVA.EXE: Runtime error 005 at create ZORVA.KUN.; host: create C:\\ZORVA\\ZORVA.KUN: $prog/ZORVA.KUN: Permission denied
ZORVA.EXE: end, exit code 5
LOG
chmod 644 "$site/zorva.log"

# --- Diskette images: a truncated one, one without write permission. ZORVA
# stops as for a bad diskette; the host says which and why.
cp "$WORK/dosdrives.conf.orig" "$site/dosdrives.conf"
sed -i 's|^A: .*|A:    diskettes/a.img|' "$site/dosdrives.conf"
mkdir -p "$site/diskettes"
cp "$prog/DRUCKEN.EXE" "$WORK/DRUCKEN.EXE.orig"
printf '#!/bin/sh\nexit 0\n' > "$prog/DRUCKEN.EXE"   # no printing here
# The 3.5-inch diskette (drive A:), the example module marked.
image_keys=$'\r'$(printf '\r%.0s' {1..10})3$'\r'$(printf '\r%.0s' {1..5})'J+'$'\e\r\r'
while IFS='|' read -r name make cause; do
  rm -f "$site/diskettes/a.img"
  mkfs.fat -C "$site/diskettes/a.img" 1440 > /dev/null
  eval "$make"
  run_case "$name" "$prog" ./ZORVA.EXE "$image_keys"
  expect_rc "$name" 0
  expect_err "$name" <<ERR
ZORVA.EXE: $cause
ZORVA.EXE: see: $site/check-site
ERR
  expect_log "$name" <<LOG
ZORVA.EXE: start in C:\\ZORVA
ZORVA.EXE: stop: Fehler beim Schreiben auf Laufwerk oder in Verzeichnis.; host: $cause
ZORVA.EXE: end, exit code 0
LOG
  [ "$(screen_rows "$WORK/$name.dump" | sed -n 6p)" = "06|║ Fehler beim Schreiben auf Laufwerk oder in Verzeichnis.                      ║" ] ||
    fail "$name: the screen shows $(screen_rows "$WORK/$name.dump" | sed -n 6p)"
done <<CASES
truncated-image|truncate -s 1000000 "$site/diskettes/a.img"|mount diskette: $site/diskettes/a.img: 1000000 bytes is no diskette size: its boot sector declares 1474560
read-only-image|chmod 444 "$site/diskettes/a.img"|write diskette A:\\LIESMICH.TXT: $site/diskettes/a.img: its owner may not write it
CASES
rm -rf "$site/diskettes"
cp "$WORK/DRUCKEN.EXE.orig" "$prog/DRUCKEN.EXE"
restore_map

# --- Printers: a pdf printer without its renderer (the job is kept, KALIBRO
# goes on: the log says why there is no PDF, nothing is printed), and a
# command that is not on PATH (the printer is not ready: run-time error 152,
# and the host's words say where it was looked for).
sed -i "s|^LPT2 .*|LPT2  pdf printer/LPT2  renderer=$WORK/no/escp-render|" "$site/dosdrives.conf"
rm -f "$site/printer/LPT2"/*
run_case no-renderer "$prog" ./KALIBRO.EXE X
expect_rc no-renderer 0
expect_err no-renderer < /dev/null
kalibro_screen | expect_screen no-renderer
expect_log no-renderer <<LOG
KALIBRO.EXE: start in C:\\ZORVA
KALIBRO.EXE: end, exit code 0
KALIBRO.EXE: LPT2 pdf $site/printer/LPT2: no PDF of LPT2-0001.PRN: cannot start $WORK/no/escp-render: No such file or directory
LOG
[ -s "$site/printer/LPT2/LPT2-0001.PRN" ] || fail "no-renderer: the job is not kept"
sed -i "s/^LPT2 .*/LPT2  |no-such-printer-command -d labels/" "$site/dosdrives.conf"
run_case no-command "$prog" ./KALIBRO.EXE X PATH=/usr/bin:/bin
expect_rc no-command 152
expect_err no-command <<ERR
Runtime error 152 at write LPT2.
KALIBRO.EXE: write LPT2: |no-such-printer-command: not found on PATH (/usr/bin:/bin)
KALIBRO.EXE: see: $site/check-site
ERR
{ kalibro_screen; echo "20|Runtime error 152 at write LPT2."; } | expect_screen no-command
expect_log no-command <<LOG
KALIBRO.EXE: start in C:\\ZORVA
KALIBRO.EXE: LPT2 |no-such-printer-command: the command cannot be started: No such file or directory (device error 152)
KALIBRO.EXE: Runtime error 152 at write LPT2.; host: write LPT2: |no-such-printer-command: not found on PATH (/usr/bin:/bin)
KALIBRO.EXE: end, exit code 152
LOG
restore_map

# --- A full diskette: ZORVA asks for a new one, as always, and prints
# nothing more; the log says what did not fit. No new diskette comes, and the
# keys run out at the second box (Ctrl-Break).
head -c 1213952 /dev/zero > "$site/b/FULL.DAT"   # B: is full to its capacity=
cp "$prog/DRUCKEN.EXE" "$WORK/DRUCKEN.EXE.orig"
printf '#!/bin/sh\nexit 0\n' > "$prog/DRUCKEN.EXE"
run_case full "$prog" ./ZORVA.EXE "${form_keys%$'\e'}+"$'\e\r\r'
expect_rc full 255
expect_err full < /dev/null
[ "$(screen_rows "$WORK/full.dump" | grep -c 'Diese Diskette ist voll.')" = 1 ] || fail "full: no full-diskette box"
expect_log full <<LOG
ZORVA.EXE: start in C:\\ZORVA
ZORVA.EXE: diskette full: B:LIESMICH.TXT takes $(stat -c %s "$site/c/MODULE/BEISPIEL/LIESMICH.TXT") bytes, 0 are free
ZORVA.EXE: diskette full: B:LIESMICH.TXT takes $(stat -c %s "$site/c/MODULE/BEISPIEL/LIESMICH.TXT") bytes, 0 are free
ZORVA.EXE: stopped by Ctrl-Break
ZORVA.EXE: end, exit code 255
LOG
rm "$site/b/FULL.DAT"
cp "$WORK/DRUCKEN.EXE.orig" "$prog/DRUCKEN.EXE"

# --- Colliding aliases in one group: two long host names with the same
# first six letters are both HANDBU~1.PDF. The later module's file goes onto
# the diskette, as always; the log names both host files. A name that is
# the same on both sides is no alias and gives no warning.
cp "$prog/ZORVA.INI" "$WORK/ZORVA.INI.orig"
cp "$prog/DRUCKEN.EXE" "$WORK/DRUCKEN.EXE.orig"
lib="$site/c/MODULE"
alias_modules "$WORK/ZORVA.INI.orig" "$prog/ZORVA.INI" "$lib"
echo basis > "$lib/BASIS/LIESMICH.TXT"
echo druck > "$lib/DRUCK/LIESMICH.TXT"
printf '#!/bin/sh\nexit 0\n' > "$prog/DRUCKEN.EXE"   # no printing here
# Both modules marked, the 5.25-inch diskette of the form's preset.
run_case aliases "$prog" ./ZORVA.EXE "${form_keys%$'\e'}++"$'\e\r\r'
expect_rc aliases 0
expect_err aliases < /dev/null
expect_screen aliases < /dev/null
expect_log aliases <<LOG
ZORVA.EXE: start in C:\\ZORVA
ZORVA.EXE: warning: C:\\ZORVA\\ZV2\\HANDBU~1.PDF from $lib/BASIS/Handbuch Basis.pdf is replaced by $lib/DRUCK/Handbuch Druck.pdf of module DRUCK: both are HANDBU~1.PDF to DOS, and only the later goes onto the diskette (rename one of them in the library)
ZORVA.EXE: end, exit code 0
LOG
[ "$(ls "$site/b")" = "$(printf 'HANDBU~1.PDF\nLIESMICH.TXT')" ] || fail "aliases: the diskette holds $(ls "$site/b")"
[ "$(cat "$site/b/HANDBU~1.PDF" "$site/b/LIESMICH.TXT")" = "$(printf 'druck\ndruck')" ] ||
  fail "aliases: the later module's files are not the ones on the diskette"
cp "$WORK/ZORVA.INI.orig" "$prog/ZORVA.INI"
cp "$WORK/DRUCKEN.EXE.orig" "$prog/DRUCKEN.EXE"

# --- Host words that were missing or wrong. Each case: its fault, then the
# exit code, standard error and the log exactly; the screens are the
# programs' own and stay as they were. ZORVA runs with the form taken as
# offered; "mark" cases mark the example module (no printing here).
cp "$prog/ZORVA.INI" "$WORK/ZORVA.INI.orig"
cp "$prog/DRUCKEN.EXE" "$WORK/DRUCKEN.EXE.orig"
printf '#!/bin/sh\nexit 0\n' > "$prog/DRUCKEN.EXE"
lib="$site/c/MODULE"
mkdir "$WORK/library-away"
echo elsewhere > "$WORK/elsewhere.txt"
mark_keys="${form_keys%$'\e'}+"$'\e\r\r'
# The example module's files taken away, its directory, the whole library;
# and put back after each case.
undo() {
  rm -f "$prog/ZORVA.KUN"
  [ -d "$lib" ] || mv "$WORK/library-away/MODULE" "$lib"
  mkdir -p "$lib/BEISPIEL"
  [ -z "$(ls "$WORK/library-away")" ] || mv "$WORK/library-away"/* "$lib/BEISPIEL/"
  [ ! -d "$prog/ZORVA.INI" ] || rmdir "$prog/ZORVA.INI"
  mkdir -p "$prog/ZV1"
  cp "$WORK/ZORVA.INI.orig" "$prog/ZORVA.INI"
}
here="$lib/BEISPIEL"
rm -f "$prog/ZORVA.KUN"
while IFS='|' read -r name make keys rc err; do
  eval "$make"
  run_case "$name" "$prog" ./ZORVA.EXE "${!keys}"
  expect_rc "$name" "$rc"
  eval "err=\"$err\""
  expect_err "$name" <<< "${err//\\n/$'\n'}"
  undo
done <<'CASES'
dangling-link|ln -s "$WORK/nowhere/ZORVA.KUN" "$prog/ZORVA.KUN"|form_keys|5|Runtime error 005 at create ZORVA.KUN.\nZORVA.EXE: create C:\\ZORVA\\ZORVA.KUN: $prog/ZORVA.KUN: a dangling symbolic link to $WORK/nowhere/ZORVA.KUN\nZORVA.EXE: see: $site/check-site
link-elsewhere|ln -s "$WORK/elsewhere.txt" "$prog/ZORVA.KUN"|form_keys|5|Runtime error 005 at create ZORVA.KUN.\nZORVA.EXE: create C:\\ZORVA\\ZORVA.KUN: $prog/ZORVA.KUN: a symbolic link to $WORK/elsewhere.txt, which is not followed\nZORVA.EXE: see: $site/check-site
module-empty|mv "$here"/* "$WORK/library-away/"|mark_keys|0|ZORVA.EXE: warning: module BEISPIEL brought no files: its directory C:\\MODULE\\BEISPIEL\\ ($here) holds none (put the module's files there)
module-missing|mv "$here"/* "$WORK/library-away/"; rmdir "$here"|mark_keys|0|ZORVA.EXE: warning: module BEISPIEL brought no files: its directory C:\\MODULE\\BEISPIEL\\ ($here) is missing (lay it out, or correct the module's directory in ZORVA.INI)
library-missing|mv "$lib" "$WORK/library-away/"|mark_keys|0|ZORVA.EXE: warning: module BEISPIEL brought no files: the module library C:\\MODULE ($lib) is missing (lay it out, or correct the library in ZORVA.INI)
ini-utf8|iconv -f CP437 -t UTF-8 "$WORK/ZORVA.INI.orig" > "$prog/ZORVA.INI"|form_keys|0|ZORVA.EXE: warning: C:\\ZORVA\\ZORVA.INI ($prog/ZORVA.INI) is UTF-8, not code page 437 (line 4: \"Diese Datei wird zeilen- und spaltengenau gelesen. Frei für Bemerkungen\"): a character beyond ASCII takes two or more bytes, and the columns after it shift (save it as code page 437, e.g. iconv -f UTF-8 -t CP437)
ini-missing|rm "$prog/ZORVA.INI"|form_keys|0|ZORVA.EXE: open C:\\ZORVA\\ZORVA.INI: $prog/ZORVA.INI: No such file or directory\nZORVA.EXE: see: $site/check-site
ini-directory|rm "$prog/ZORVA.INI"; mkdir "$prog/ZORVA.INI"|form_keys|0|ZORVA.EXE: open C:\\ZORVA\\ZORVA.INI: $prog/ZORVA.INI: a directory\nZORVA.EXE: see: $site/check-site
work-directory-missing|rmdir "$prog/ZV1"|form_keys|0|ZORVA.EXE: chdir C:\\ZORVA\\ZV1: $prog/ZV1: No such file or directory\nZORVA.EXE: see: $site/check-site
CASES
# The log of a warning: at once, with the program's start and end.
mv "$here"/* "$WORK/library-away/"
run_case module-log "$prog" ./ZORVA.EXE "$mark_keys"
expect_log module-log <<LOG
ZORVA.EXE: start in C:\\ZORVA
ZORVA.EXE: warning: module BEISPIEL brought no files: its directory C:\\MODULE\\BEISPIEL\\ ($here) holds none (put the module's files there)
ZORVA.EXE: end, exit code 0
LOG
undo
# The site check names the code page too, before any run.
iconv -f CP437 -t UTF-8 "$WORK/ZORVA.INI.orig" > "$prog/ZORVA.INI"
"$site/check-site" > "$WORK/check-utf8.out" && fail "check-site passes a UTF-8 ZORVA.INI"
grep -qxF "✗ $prog/ZORVA.INI is UTF-8, not code page 437 (line 4: \"Diese Datei wird zeilen- und spaltengenau gelesen. Frei für Bemerkungen\"): a character beyond ASCII takes two or more bytes, and the columns after it shift; save it as code page 437 (iconv -f UTF-8 -t CP437)" "$WORK/check-utf8.out" ||
  fail "check-site does not name the UTF-8 ZORVA.INI: $(cat "$WORK/check-utf8.out")"
undo
cp "$WORK/DRUCKEN.EXE.orig" "$prog/DRUCKEN.EXE"

# A log on /dev/tty for a program without a terminal (setsid) is a terminal,
# not a FIFO; a log path so long that its line is cut keeps the start and
# the host's reason.
long=$WORK
for _ in $(seq 14); do long+=/$(printf 'd%.0s' $(seq 200)); done
long+=/zorva.log
while IFS='|' read -r name log why; do
  set_log "$log"
  run_case "$name" "$prog" ./KALIBRO.EXE X setsid -w
  expect_rc "$name" 0
  text="the host log $log cannot be written: $why (LOG in $site/dosdrives.conf)"
  if [ "${#text}" -gt 2000 ]; then text="${text:0:998}…${text: -999}"; fi
  expect_err "$name" <<< "KALIBRO.EXE: $text"
  kalibro_screen | expect_screen "$name"
done <<CASES
log-tty|/dev/tty|the controlling terminal, and the program runs without one
log-long|$long|No such file or directory
CASES
restore_map

# A drive map saved in another code page than UTF-8: its paths are not the
# host's. A note in it is no matter; a drive line is.
printf '# F\xfcr Laufwerke\nD:    d\xfcrer\n' >> "$site/dosdrives.conf"
n=$(wc -l < "$site/dosdrives.conf")
run_case map-latin1 "$prog" ./KALIBRO.EXE X
expect_rc map-latin1 0
expect_err map-latin1 <<ERR
KALIBRO.EXE: warning: the drive map $site/dosdrives.conf is not UTF-8 (line $n: "D:    d\\xFCrer"): its host paths are looked up as bytes of another code page (save it as UTF-8, e.g. iconv -f CP437 -t UTF-8)
ERR
"$site/check-site" > "$WORK/check-latin1.out" && fail "check-site passes a drive map that is not UTF-8"
grep -qxF "✗ $site/dosdrives.conf is not UTF-8 (line $n: \"D:    d\\xFCrer\"): its host paths are looked up as bytes of another code page; save it as UTF-8 (iconv -f CP437 -t UTF-8, or from the code page it was written in)" "$WORK/check-latin1.out" ||
  fail "check-site does not name the drive map's code page: $(cat "$WORK/check-latin1.out")"
restore_map

# C: full (a tmpfs of its own, filled up): the customer file cannot be
# written, and the host says so.
full="$WORK/fullsite"
mkdir -p "$full/c"
mount -t tmpfs -o size=256k tmpfs "$full/c" || fail "cannot mount a tmpfs"
trap 'umount "$full/c" 2>/dev/null || true; e2e_cleanup' EXIT
mkdir -p "$full/c/ZORVA/ZV1" "$full/c/ZORVA/ZV2"
cp "$prog/ZORVA.INI" "$full/c/ZORVA/"
printf 'C:    c\nLOG   zorva.log\n' > "$full/dosdrives.conf"
head -c 1048576 /dev/zero > "$full/c/FILL" 2>/dev/null || true
[ "$(df --output=avail "$full/c" | tail -1 | tr -d ' ')" = 0 ] || fail "the tmpfs is not full"
run_case enospc "$full/c/ZORVA" "$prog/ZORVA.EXE" "$form_keys" DOSDRIVES="$full/dosdrives.conf"
expect_rc enospc 101
expect_err enospc <<ERR
Runtime error 101 at close ZORVA.KUN.
ZORVA.EXE: write C:\\ZORVA\\ZORVA.KUN: $full/c/ZORVA/ZORVA.KUN: No space left on device
ZORVA.EXE: see: zorva-check-site $full
ERR
[ "$(log_events "$full/zorva.log")" = "ZORVA.EXE: start in C:\\ZORVA
ZORVA.EXE: Runtime error 101 at close ZORVA.KUN.; host: write C:\\ZORVA\\ZORVA.KUN: $full/c/ZORVA/ZORVA.KUN: No space left on device
ZORVA.EXE: end, exit code 101" ] || fail "enospc: the log differs: $(log_events "$full/zorva.log")"
umount "$full/c"

# --- In a terminal: the host lines come after the terminal is given back,
# below the last screen.
start_in_terminal "$nomap" ./ZORVA.EXE
to_selection
press Escape
rc=$(wait_exit 30)
[ "$rc" = 3 ] || fail "nomap in tmux: exit code $rc"
# The line is longer than the terminal is wide when the work directory's path is long.
joined_has() { grep -qF -- "$1" <<< "$(screen_joined)"; }
eventually joined_has "ZORVA.EXE: so drive C: is the start directory $nomap" || fail "nomap in tmux: no host lines"
screen_text | grep -n . > "$WORK/tmux.rows"
row_of() { grep -F -- "$1" "$WORK/tmux.rows" | head -1 | cut -d: -f1; }
[ "$(row_of 'Runtime error 003 at chdir C:\ZORVA.')" -lt "$(row_of 'ZORVA.EXE: no drive map')" ] ||
  fail "nomap in tmux: the host lines are not below the screen: $(cat "$WORK/tmux.rows")"

test_pass "host_causes: every fault explained in host words, the DOS side unchanged"
