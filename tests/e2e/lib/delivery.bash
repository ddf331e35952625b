# The road of one delivery, in a real terminal, for the edition given in
# EDITION (1 or 2): a test installation is laid out with install-site, the
# operator types the sixteen customer fields, confirms, marks three modules
# of two groups, answers the diskette requests (swapping the diskette, which
# here is emptying the drive's directory, when asked for a new one), lets
# DRUCKEN print and adds two positions by hand. Then the diskettes, the four
# hand-over files and the printer output are compared byte by byte, and the
# last screen must be grey on black.
#
# DISKETTES=images: the same delivery onto FAT12 diskette images of 100 KB
# (a diskette change moves the image away and puts a fresh one in); every
# image must be clean for fsck.fat, list as mdir shows it and give back with
# mcopy what the directories give, and all else is compared as before.
#
# PRINTERS=socket: the same with both printers on the network (socket
# printers, a listener each on this host), the same bytes.
#
# OPERATOR=1: the same on a site of an operators' group (install-site
# --group), run by an operator of it: a throw-away account and group, made
# here and removed at the end. Root plays the rest (diskette changes, the
# test's files), and gives the operator the files it prints to.

# shellcheck source=tests/e2e/lib/e2e.bash
source "$(dirname "${BASH_SOURCE[0]}")/e2e.bash"
# shellcheck source=tests/e2e/lib/journal.bash
source "$(dirname "${BASH_SOURCE[0]}")/journal.bash"
: "${EDITION:?}"

as_operator=()
group_option=()
if [ "${OPERATOR:-}" = 1 ]; then
  op_group="zd$$g" op_user="zd$$o"
  trap 'userdel "$op_user" 2> /dev/null || true; groupdel "$op_group" 2> /dev/null || true; e2e_cleanup' EXIT
  groupadd "$op_group"
  useradd -M -N -d /nonexistent -s /bin/sh -G "$op_group" "$op_user"
  group_option=(--group "$op_group")
  as_operator=(setpriv --reuid="$op_user" --regid="$(id -g "$op_user")" --init-groups
    sh -c 'umask 002; exec "$@"' -)
  chmod 755 "$WORK"
fi
# operator_writes FILE...: the operator may write what root made for it.
operator_writes() {
  [ "${OPERATOR:-}" = 1 ] || return 0
  chgrp "$op_group" "$@" && chmod g+w "$@"
}

site="$WORK/site"
prog="$site/c/ZORVA"
lib="$site/c/MODULE"
# First installed with the other edition; the second install-site below
# switches it.
other=$((3 - EDITION))
"$SOURCE_ROOT/install-site" "$site" --edition "$other" --programs "$BUILD_DIR" "${group_option[@]}" > "$WORK/install.log" ||
  { cat "$WORK/install.log" >&2; fail "install-site failed"; }
for f in ZORVA.EXE DRUCKEN.EXE KALIBRO.EXE ZORVA.INI; do [ -f "$prog/$f" ] || fail "install-site left no $f"; done
for d in ZV1 ZV2; do [ -d "$prog/$d" ] || fail "install-site left no $d"; done
cmp -s "$prog/DRUCKEN.EXE" "$BUILD_DIR/drucken/DRUCKEN$other.EXE" || fail "DRUCKEN.EXE is not edition $other"

# The test site: its own catalogue, module programs, library and small
# diskettes, with the printers going to files.
cp "$E2E_FIXTURES/ZORVA.INI" "$E2E_FIXTURES/STEMPEL.EXE" "$E2E_FIXTURES/ENDE.EXE" "$prog/"
# One module program ends with exit code 7 after its work: ZORVA goes on as
# before, the journal records it.
printf '[ "$1" != EPS ] || exit 7\n' >> "$prog/STEMPEL.EXE"
mkdir -p "$WORK/printer"
: > "$WORK/printer/LPT1.PRN"
: > "$WORK/printer/LPT2.PRN"
DISKETTES=${DISKETTES:-directories}
# A fresh 100 KB diskette image: 182 sectors of 512 bytes for files, so that
# the same files fill it as fill the directories' capacity=100000.
new_image() { mkfs.fat -C -s 1 -r 112 "$1" 100 > /dev/null || fail "mkfs.fat failed"; }
if [ "$DISKETTES" = images ]; then
  new_image "$site/a.img"
  new_image "$site/b.img"
  operator_writes "$site/a.img" "$site/b.img"
  disks="A:    a.img
B:    b.img"
else
  disks="A:    a   capacity=100000
B:    b   capacity=100000"
fi
# PRINTERS=socket: both printers on the network (a listener each on this host).
printers="LPT1  $WORK/printer/LPT1.PRN
LPT2  $WORK/printer/LPT2.PRN"
if [ "${PRINTERS:-files}" = socket ]; then
  # shellcheck source=tests/e2e/lib/socket_printer.bash
  source "$(dirname "${BASH_SOURCE[0]}")/socket_printer.bash"
  start_socket_printer "$WORK/printer/LPT1.PRN"
  printers="LPT1  socket $SOCKET_TARGET  timeout=5"
  start_socket_printer "$WORK/printer/LPT2.PRN"
  printers+="
LPT2  socket $SOCKET_TARGET  timeout=5"
fi
cat > "$site/dosdrives.conf" <<MAP
C:    c
$disks
$printers
LOG   zorva.log
LEDGER ledger
MAP
filled() { mkdir -p "$(dirname "$1")"; head -c "$2" /dev/zero | tr '\0' "$3" > "$1"; }
filled "$lib/ALPHA/ALPHA.DAT" 40000 a
printf 'Grafik-Grundmodul\r\n' > "$lib/ALPHA/ALPHA.TXT"
filled "$lib/BETA/BETA.DAT" 1000 b
filled "$lib/GAMMA/GAMMA.DAT" 70000 g
printf '[Plot]\r\nStifte=8\r\n' > "$lib/GAMMA/PLOT.CFG"
filled "$lib/DELTA/DELTA.DAT" 500 d
filled "$lib/EPSILON/WOERTER.LEX" 3000 w
filled "$lib/EPSILON/SILBEN.DAT" 1500 s
printf 'Silbentrennung nach Regeln\r\n' > "$lib/EPSILON/README"
filled "$lib/ZETA/ZETA.DAT" 10 z
filled "$lib/OMEGA/OMEGA.DAT" 10 o
find "$lib" -type f -exec touch -d '1993-03-05 08:04:06' {} +
# Left over from an interrupted earlier run: must not reach any diskette.
echo old > "$prog/ZV1/ALT.DAT"
echo old > "$prog/ZV2/ALT2.DAT"

# Installing again keeps the operator's configuration and data.
cp "$site/dosdrives.conf" "$WORK/dosdrives.before"
"$SOURCE_ROOT/install-site" "$site" --edition "$EDITION" --programs "$BUILD_DIR" > "$WORK/install2.log" ||
  fail "install-site failed the second time"
cmp -s "$WORK/dosdrives.before" "$site/dosdrives.conf" || fail "a second install-site changed dosdrives.conf"
cmp -s "$E2E_FIXTURES/ZORVA.INI" "$prog/ZORVA.INI" || fail "a second install-site changed ZORVA.INI"
[ -f "$prog/ZV1/ALT.DAT" ] && [ -f "$lib/GAMMA/GAMMA.DAT" ] || fail "a second install-site lost data"
cmp -s "$prog/DRUCKEN.EXE" "$BUILD_DIR/drucken/DRUCKEN$EDITION.EXE" || fail "DRUCKEN.EXE is not edition $EDITION"
# Without --edition it stays the edition installed.
"$SOURCE_ROOT/install-site" "$site" --programs "$BUILD_DIR" > "$WORK/install3.log" || fail "install-site failed the third time"
cmp -s "$prog/DRUCKEN.EXE" "$BUILD_DIR/drucken/DRUCKEN$EDITION.EXE" || fail "install-site without --edition changed the edition"

if [ "$EDITION" = 1 ]; then drive=a; size="3,5-Zoll-Diskette"; else drive=b; size="5,25-Zoll-Diskette"; fi
shelf=0
# The operator takes the diskette out and puts a new one in.
swap_diskette() {
  shelf=$((shelf + 1))
  if [ "$DISKETTES" = images ]; then
    mv "$site/$drive.img" "$WORK/disk$shelf.img"
    new_image "$site/$drive.img"
    operator_writes "$site/$drive.img"
    return
  fi
  mkdir "$WORK/disk$shelf"
  mv "$site/$drive"/* "$WORK/disk$shelf/"
}

: > "$WORK/screen.dump"
: > "$WORK/sound.log"
operator_writes "$WORK/printer/LPT1.PRN" "$WORK/printer/LPT2.PRN" "$WORK/screen.dump" "$WORK/sound.log"
date_before=$(date +%-d.%-m.%Y)
start_in_terminal "$prog" "${as_operator[@]}" env DOS_SCREEN_DUMP="$WORK/screen.dump" DOS_SOUND_LOG="$WORK/sound.log" ./ZORVA.EXE

wait_for "ZORVA V 1.0"
press Enter
wait_for "Kundennummer/Lizenznummer"
field 104711
field "Ang. 93/17"
field KM
field Firma
field "Ingenieurbüro Müller"
field "& Söhne GmbH"
field "Hauptstraße 12"
field "70173 Stuttgart"
if [ "$EDITION" = 1 ]; then
  field "711 2345-0"   # after the preset 0
  field "2345-99"      # after the preset /
  field 3              # over the preset 5
  field K
  field hp7
  press Enter          # COM 1
  field sum
  press Enter          # COM 2
  wait_for "Sind alle Eingaben korrekt? (J/N)"
  type_text j
else
  press Enter          # telephone left at 0: stored empty
  press Enter          # fax left at /: stored empty
  press Enter          # 5.25 inch
  field K
  field hp7
  field 2
  field sum
  field 1
  wait_for "Sind alle Eingaben korrekt? (J/N)"
  type_text n          # once more through all sixteen fields, changing nothing
  wait_gone "Sind alle Eingaben korrekt?"
  for _ in $(seq 16); do press Enter; done
  wait_for "Sind alle Eingaben korrekt? (J/N)"
  type_text J
fi

wait_for "Auswahl mit Cursortasten, Markieren mit [+], Fertig: [ESC]"
type_text +   # ALPHA, then the cursor is on BETA
press Down
type_text +   # GAMMA
press Down
type_seen +   # EPSILON, the second group
press Escape

# GRAFIK: one request, a full diskette, then the finished diskette.
wait_for "$size"
press Enter
wait_for "Diese Diskette ist voll."
swap_diskette
press Enter
wait_for "Bitte entnehmen."
swap_diskette
press Enter
wait_gone "Bitte entnehmen."
# TEXT: one diskette.
wait_for "$size"
press Enter
wait_for "Bitte entnehmen."
swap_diskette
press Enter

if [ "$EDITION" = 1 ]; then
  wait_for "Bitte Etiketten einlegen. Testdruck mit beliebiger Taste,"
  press Enter
  press Enter
  type_text X
  wait_for "Bitte Papier einlegen, weiter: Beliebige Taste drücken ..."
  type_text " "
fi
wait_for "Menge.........:"
press Enter                        # quantity 1 as offered
field "Handbuch ZORVA, gebunden"
press BSpace
field 12
field "Schulungstag vor Ort"
if [ "$EDITION" = 1 ]; then
  press BSpace
  field 0                          # quantity 0 ends the input
else
  press Enter
  press Enter                      # an empty designation ends the input
fi

rc=$(wait_exit 60)
[ "$rc" = 0 ] || fail "ZORVA ended with exit code $rc"
check_grey_screen "$WORK/screen.dump"
# One full diskette, one alarm tune (its 440 Hz step is heard nowhere else).
[ "$(grep -c '^sound 440$' "$WORK/sound.log")" = 1 ] || fail "not exactly one alarm tune in the sound log"
date_after=$(date +%-d.%-m.%Y)

if [ "$DISKETTES" = images ]; then
  # Each image as fsck.fat and mtools see it, unpacked (with its stamps) for
  # the same checks as the directories.
  export MTOOLS_SKIP_CHECK=1
  mv "$site/$drive.img" "$WORK/disk4.img"
  for n in 1 2 3 4; do
    img="$WORK/disk$n.img"
    fsck.fat -n "$img" > "$WORK/fsck$n.log" 2>&1 || { cat "$WORK/fsck$n.log" >&2; fail "fsck.fat finds faults on diskette $n"; }
    mkdir "$WORK/disk$n"
    if [ -n "$(mdir -b -i "$img" ::)" ]; then
      mcopy -n -m -i "$img" '::*' "$WORK/disk$n/" || fail "mcopy cannot read diskette $n"
    fi
    # mdir's line of every file: its 8.3 name, size, date and time.
    mdir -i "$img" :: > "$WORK/mdir$n.txt" || fail "mdir cannot list diskette $n"
    for f in "$WORK/disk$n"/*; do
      [ -e "$f" ] || continue
      name=$(basename "$f")
      base=${name%%.*}
      ext=${name#"$base"}
      ext=${ext#.}
      stamp=$(stat -c %Y "$f")
      line=$(printf '%-8s %-3s %9s %s  %5s ' "$base" "$ext" "$(stat -c %s "$f")" \
        "$(date -d "@$stamp" +%Y-%m-%d)" "$(date -d "@$stamp" +%_H:%M)")
      grep -qxF -- "$line" "$WORK/mdir$n.txt" || fail "mdir of diskette $n has no line '$line': $(cat "$WORK/mdir$n.txt")"
    done
  done
  mkdir -p "$site/$drive"
  cp -rp "$WORK/disk4/." "$site/$drive/"
fi

# The diskettes: GRAFIK on two, TEXT on one, nothing of the unmarked modules
# or of the earlier run; every file as in the library, with its date stamp.
expect_dir_listing "$WORK/disk1" ALPHA.DAT ALPHA.TXT
expect_dir_listing "$WORK/disk2" GAMMA.DAT LIZENZ.TXT PLOT.CFG
expect_dir_listing "$WORK/disk3" LIZENZ.TXT README SILBEN.DAT WOERTER.LEX
expect_dir_listing "$site/$drive"
for f in disk1/ALPHA.DAT disk1/ALPHA.TXT disk2/GAMMA.DAT disk2/PLOT.CFG disk3/README disk3/SILBEN.DAT disk3/WOERTER.LEX; do
  src=$(find "$lib" -name "$(basename "$f")")
  cmp -s "$src" "$WORK/$f" || fail "$f differs from the library's $src"
  [ "$(stat -c %Y "$src")" = "$(stat -c %Y "$WORK/$f")" ] || fail "$f lost its date stamp"
done
# The later module of a group wins: GAMMA's licence replaced ALPHA's.
printf 'Lizenz GAMMA fuer Kunde 104711, Ingenieurb\x81ro M\x81ller\r\n' > "$WORK/lizenz.gamma"
printf 'Lizenz EPS fuer Kunde 104711, Ingenieurb\x81ro M\x81ller\r\n' > "$WORK/lizenz.eps"
same_bytes "licence of GRAFIK" "$WORK/lizenz.gamma" "$WORK/disk2/LIZENZ.TXT"
same_bytes "licence of TEXT" "$WORK/lizenz.eps" "$WORK/disk3/LIZENZ.TXT"
expect_dir_listing "$prog/ZV1"
expect_dir_listing "$prog/ZV2"

# The final program ran after the run, in the program directory.
printf 'FIN\r\n 3 Disketten mit folgendem Inhalt:\r\n' > "$WORK/ende.txt"
same_bytes "final program's ENDE.TXT" "$WORK/ende.txt" "$prog/ENDE.TXT"

same_bytes ZORVA.KUN "$E2E_EXPECTED/ZORVA-edition$EDITION.KUN" "$prog/ZORVA.KUN"
same_bytes ZORVA.AZ "$E2E_EXPECTED/ZORVA.AZ" "$prog/ZORVA.AZ"
same_bytes ZORVA.ETI "$E2E_EXPECTED/ZORVA.ETI" "$prog/ZORVA.ETI"
same_bytes ZORVA.LS "$E2E_EXPECTED/ZORVA.LS" "$prog/ZORVA.LS"

[ "${PRINTERS:-files}" != socket ] || finish_socket_printers
check_printers() {
  local date=$1
  if [ "$EDITION" = 1 ]; then
    same_printout LPT1 "$E2E_EXPECTED/LPT1-edition1.PRN" "$WORK/printer/LPT1.PRN" "$date"
    [ ! -s "$WORK/printer/LPT2.PRN" ] || fail "the single-printer edition wrote to LPT2"
  else
    same_printout LPT1 "$E2E_EXPECTED/LPT1-edition2.PRN" "$WORK/printer/LPT1.PRN" "$date"
    same_printout LPT2 "$E2E_EXPECTED/LPT2-edition2.PRN" "$WORK/printer/LPT2.PRN" "$date"
  fi
}
if [ "$date_before" = "$date_after" ]; then
  check_printers "$date_before"
else
  (check_printers "$date_before") 2>/dev/null || check_printers "$date_after"
fi
# The host log beside the drive map: each program's start and end, in order,
# and the one full diskette with what did not fit (the free bytes of a
# directory's capacity= and of an image's clusters differ).
[ "$DISKETTES" = images ] && free=52224 || free=59040
printf '%s\n' 'ZORVA.EXE: start in C:\ZORVA' \
  "ZORVA.EXE: diskette full: ${drive^^}:GAMMA.DAT takes 70000 bytes, $free are free" \
  'DRUCKEN.EXE: start in C:\ZORVA' 'DRUCKEN.EXE: end, exit code 0' \
  'ZORVA.EXE: end, exit code 0' > "$WORK/log.expected"
sed -E 's/^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ([^[]+)\[[0-9]+\]: /\1: /' "$site/zorva.log" > "$WORK/log.events"
same_bytes "host log" "$WORK/log.expected" "$WORK/log.events"
if [ "${OPERATOR:-}" = 1 ]; then
  # The operator's run, not root's: what it made is its own and the group's.
  for f in "$prog/ZORVA.KUN" "$prog/ENDE.TXT"; do
    [ "$(stat -c '%U %G %a' "$f")" = "$op_user $op_group 664" ] || fail "$f: $(stat -c '%U %G %a' "$f")"
  done
fi
# The journal: whole lines, one run that DRUCKEN joined, every file of every
# diskette with its hash as read back, the module program's exit code.
journal_parses "$site/ledger"
[ "$(journal_events "$site/ledger" | jq -r '[.[].run] | unique | length')" = 1 ] ||
  fail "the journal holds more than one run"
journal_has "$site/ledger" '.ev == "start" and .prog == "DRUCKEN.EXE" and .edition == '"$EDITION"' and .top == false' "start of DRUCKEN"
journal_has "$site/ledger" '.ev == "end" and .prog == "ZORVA.EXE" and .exit == 0' "end of ZORVA"
journal_has "$site/ledger" '.ev == "child_end" and .command == "STEMPEL.EXE" and .exit == 7' "module program with exit code 7"
journal_has "$site/ledger" '.ev == "customer" and .number == "104711" and .lines[2] == "Ingenieurbüro Müller"' "customer record"
for f in "$WORK"/disk[1-3]/*; do journal_has_file "$site/ledger" "$f"; done
# A file's source is the library's file through staging and collecting; a
# module program's file is the staged one it wrote.
journal_has "$site/ledger" '.ev == "file" and .name == "ALPHA.DAT" and .source == "'"$lib/ALPHA/ALPHA.DAT"'"' "library source of ALPHA.DAT"
journal_has "$site/ledger" '.ev == "file" and .name == "LIZENZ.TXT" and .source == "'"$prog/ZV2/LIZENZ.TXT"'"' "staged source of LIZENZ.TXT"
# The printer jobs: their bytes add up to what each printer's file holds.
for lpt in LPT1 LPT2; do
  printed=$(journal_events "$site/ledger" | jq --arg p "$lpt" '[.[] | select(.ev == "print" and .printer == $p) | .bytes] | add // 0')
  [ "$printed" = "$(stat -c %s "$WORK/printer/$lpt.PRN")" ] || fail "the journal's $lpt jobs hold $printed bytes"
done
if [ "$DISKETTES" = images ]; then
  for n in 1 2 3; do
    sum=$(sha256sum < "$WORK/disk$n.img" | cut -d ' ' -f 1)
    journal_has "$site/ledger" '.ev == "medium_end" and .sha256 == "'"$sum"'"' "medium_end with the hash of diskette $n"
  done
fi
test_pass "the delivery of edition $EDITION"
