#!/usr/bin/env bash
# The delivery journal of headless deliveries onto a directory diskette:
# ZORVA killed (SIGKILL) at the full-diskette box leaves whole lines up to
# the kill, every file already on the diskette among them and no end; and a
# journal that cannot be written (its directory missing, a full disk, a link
# planted at its name) changes nothing of the delivery and is reported once,
# on standard error and in the log.

set -euo pipefail
# shellcheck source=tests/e2e/lib/e2e.bash
source "$(dirname "$0")/lib/e2e.bash"
# shellcheck source=tests/e2e/lib/headless.bash
source "$(dirname "$0")/lib/headless.bash"
# shellcheck source=tests/e2e/lib/journal.bash
source "$(dirname "$0")/lib/journal.bash"
trap 'umount "$WORK/full" 2> /dev/null || true; e2e_cleanup' EXIT

# Three modules of 60 KB files: more than the 100 KB diskette takes.
headless_site 3
for m in 1 2 3; do
  head -c 30000 /dev/urandom > "$LIB/M0$m/GROSS$m.DAT"
  head -c 30000 /dev/urandom > "$LIB/M0$m/TEIL$m.DAT"
done
touch -d '1993-03-05 08:04:06' "$LIB"/*/*
mkdir -p "$SITE/a" "$SITE/ledger"
# map CAPACITY EXTRA-LINES
map() { printf 'C:  c\nA:  a capacity=%s\nLOG zorva.log\n%s' "$1" "$2" > "$SITE/dosdrives.conf"; }

# Killed at the full box.
map 100000 $'LEDGER ledger\n'
mkfifo "$WORK/keys"
(cd "$PROG" && exec env DOS_CONSOLE=headless DOSDRIVES="$SITE/dosdrives.conf" DOS_SOUND_LOG="$WORK/sound.log" \
  ./ZORVA.EXE < "$WORK/keys" > /dev/null 2>&1) &
pid=$!
exec 3> "$WORK/keys"
{ printf '\r'; for i in $(seq 1 16); do [ "$i" = 11 ] && printf '3'; printf '\r'; done; printf 'J+++\033\r'; } >&3
for _ in $(seq 600); do grep -qx 'sound 440' "$WORK/sound.log" 2> /dev/null && break; sleep 0.1; done
grep -qx 'sound 440' "$WORK/sound.log" || fail "no full diskette"
kill -9 "$pid"
wait "$pid" 2> /dev/null || true
exec 3>&-
journal_parses "$SITE/ledger"
compgen -G "$SITE/a/*" > /dev/null || fail "nothing on the diskette before the kill"
for f in "$SITE"/a/*; do journal_has_file "$SITE/ledger" "$f"; done
journal_has "$SITE/ledger" '.ev == "diskette" and .group == "G1" and .number == 1' "first diskette of G1"
journal_events "$SITE/ledger" | jq -e 'all(.[]; .ev != "end")' > /dev/null || fail "a killed run has an end"
rm -rf "$SITE/a"/* "$SITE/ledger"/* "$PROG"/ZV1/* "$PROG"/ZV2/*

# A whole delivery onto one diskette without a journal, then with one that
# cannot be written: the same exit code, screen, diskette and hand-over
# files, and one line about the journal.
headless_keys "$WORK/keys.full" 3
deliver() {
  local out=$1
  rm -rf "$SITE/a"/* "$PROG"/ZV1/* "$PROG"/ZV2/* "$SITE/zorva.log"
  headless_run "$WORK/keys.full"
  mkdir "$out"
  cp -p "$WORK/rc" "$WORK/screen" "$WORK/stderr" "$out/"
  cp -rp "$SITE/a" "$out/a"
  cp -p "$PROG"/ZORVA.AZ "$PROG"/ZORVA.ETI "$PROG"/ZORVA.LS "$out/"
  grep -c 'cannot be written' "$SITE/zorva.log" > "$out/logged" || true
}
map 1457664 ""
deliver "$WORK/plain"
[ "$(cat "$WORK/plain/rc")" = 0 ] || fail "the delivery ended with $(cat "$WORK/plain/rc"): $(cat "$WORK/plain/stderr")"
[ -s "$WORK/plain/ZORVA.LS" ] || fail "the delivery wrote no ZORVA.LS"

mkdir "$WORK/full"
mount -t tmpfs -o size=4k tmpfs "$WORK/full" || fail "no tmpfs for a full disk"
head -c 1M /dev/zero > "$WORK/full/fill" 2> /dev/null || true
id=0b7e2f4c-5d1a-4c3b-9e8f-1a2b3c4d5e6f
echo kept > "$WORK/victim"
ln -s "$WORK/victim" "$SITE/ledger/$id.ndjson"
cases=("$SITE/nowhere|No such file or directory|"
  "$WORK/full|No space left on device|"
  "$SITE/ledger|it is a symbolic link (not followed)|$id")
for c in "${cases[@]}"; do
  IFS='|' read -r dir why run <<< "$c"
  map 1457664 "LEDGER $dir"$'\n'
  if [ -n "$run" ]; then export ZORVA_RUN_ID=$run; else unset ZORVA_RUN_ID; fi
  rm -rf "$WORK/got"
  deliver "$WORK/got"
  for f in rc screen ZORVA.AZ ZORVA.ETI ZORVA.LS; do
    cmp -s "$WORK/plain/$f" "$WORK/got/$f" || fail "$dir: $f differs from the delivery without a journal"
  done
  diff -r "$WORK/plain/a" "$WORK/got/a" > /dev/null || fail "$dir: the diskette differs"
  for f in "$WORK"/plain/a/*; do
    [ "$(stat -c %Y "$f")" = "$(stat -c %Y "$WORK/got/a/${f##*/}")" ] || fail "$dir: ${f##*/} has another stamp"
  done
  grep -c 'journal' "$WORK/got/stderr" | grep -qx 1 || fail "$dir: not one line about the journal: $(cat "$WORK/got/stderr")"
  grep -q "^ZORVA.EXE: the journal $dir/.*\\.ndjson cannot be written: $why (LEDGER in $SITE/dosdrives.conf)\$" "$WORK/got/stderr" ||
    fail "$dir: $(cat "$WORK/got/stderr")"
  [ "$(cat "$WORK/got/logged")" = 1 ] || fail "$dir: logged $(cat "$WORK/got/logged") times"
done
unset ZORVA_RUN_ID
[ "$(cat "$WORK/victim")" = kept ] || fail "the journal wrote through a planted link"
test_pass "a killed run's journal holds whole lines; a journal that cannot be written changes nothing"
