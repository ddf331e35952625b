# Whole deliveries without a terminal on sites of their own (after e2e.bash):
# the site install-site lays out (edition 1, diskette directories, printers
# to job directories), the test catalogue and library, and the keys of one
# delivery of GRAFIK onto one diskette (as the package's test delivers),
# with everything it hands over compared byte for byte with the expected
# files of a run alone.

# delivery_keys FILE: the sixteen customer fields (3.5-inch diskettes), both
# modules of GRAFIK marked, the diskette request and its end; then DRUCKEN's
# part: two test labels, the paper, two positions by hand.
zorva_keys() {
  {
    printf '\r'
    printf '104711\rAng. 93/17\rKM\rFirma\rIngenieurb\x81ro M\x81ller\r& S\x94hne GmbH\r'
    printf 'Hauptstra\xe1e 12\r70173 Stuttgart\r711 2345-0\r2345-99\r3\rK\rhp7\r\rsum\r\r'
    printf 'j+\0P+\033\r\r'
  } > "$1"
}
drucken_keys() { printf '\r\rX \rHandbuch ZORVA, gebunden\r\b12\rSchulungstag vor Ort\r\b0\r' > "$1"; }
delivery_keys() {
  zorva_keys "$1"
  drucken_keys "$1.drucken"
  cat "$1.drucken" >> "$1"
  rm "$1.drucken"
}

# fill_library DIR: the modules of the test catalogue, stamped.
fill_library() {
  local lib=$1
  filled() { mkdir -p "$(dirname "$1")" && head -c "$2" /dev/zero | tr '\0' "$3" > "$1"; }
  filled "$lib/ALPHA/ALPHA.DAT" 40000 a
  printf 'Grafik-Grundmodul\r\n' > "$lib/ALPHA/ALPHA.TXT"
  filled "$lib/BETA/BETA.DAT" 1000 b
  filled "$lib/GAMMA/GAMMA.DAT" 70000 g
  printf '[Plot]\r\nStifte=8\r\n' > "$lib/GAMMA/PLOT.CFG"
  find "$lib" -type f -exec touch -d '1993-03-05 08:04:06' {} +
}

# make_site SITE [LIBRARY]: a site with the test catalogue; its library in
# c/MODULE, or with LIBRARY (a directory holding MODULE\) on drive L: of its
# drive map, which ZORVA.INI names as the library drive.
make_site() {
  local site=$1 library=${2:-}
  "$SOURCE_ROOT/install-site" "$site" --edition 1 --programs "$BUILD_DIR" > "$WORK/install.log" ||
    { cat "$WORK/install.log" >&2; fail "install-site $site failed"; }
  cp "$E2E_FIXTURES/ZORVA.INI" "$E2E_FIXTURES/STEMPEL.EXE" "$E2E_FIXTURES/ENDE.EXE" "$site/c/ZORVA/"
  if [ -z "$library" ]; then
    fill_library "$site/c/MODULE"
  else
    sed -i 's/^\(Bibliothekslaufwerk *\)C:/\1L:/' "$site/c/ZORVA/ZORVA.INI"
    printf 'L:    %s\n' "$library" >> "$site/dosdrives.conf"
  fi
}

# start_delivery SITE KEYS [ENV...]: ZORVA of SITE started headless on KEYS
# (a file or a FIFO), in the background; its pid in $DELIVERY_PID, its exit
# code later in SITE.rc, standard error in SITE.err, the last screen in
# SITE.dump.
start_delivery() {
  local site=$1 keys=$2
  shift 2
  rm -f "$site.rc" "$site.dump"
  (
    cd "$site/c/ZORVA" || exit 1
    rc=0
    env DOS_CONSOLE=headless DOS_SCREEN_DUMP="$site.dump" "$@" ./ZORVA.EXE < "$keys" > "$site.out" 2> "$site.err" || rc=$?
    echo "$rc" > "$site.rc"
  ) 7>&- &
  # shellcheck disable=SC2034 # for the caller
  DELIVERY_PID=$!
}

# The pid of the ZORVA.EXE a start_delivery runs (its subshell's child).
zorva_pid() {
  local i p
  for ((i = 0; i < 400; i++)); do
    p=$(pgrep -P "$1" -x ZORVA.EXE || true)
    [ -n "$p" ] && { echo "$p"; return 0; }
    sleep 0.05
  done
  fail "no ZORVA.EXE below $1"
}

# wait_delivery SITE: until its ZORVA has ended; its exit code.
wait_delivery() {
  local i
  for ((i = 0; i < 2400; i++)); do
    [ -s "$1.rc" ] && { cat "$1.rc"; return 0; }
    sleep 0.05
  done
  fail "the delivery of $1 did not end within 120 s"
}

# check_delivery SITE FROM-LINE: the hand-over files, the diskette in a/,
# the printer job and the four log lines from FROM-LINE on are those of a
# run alone (the run between DATE_BEFORE and DATE_AFTER, set by the caller).
check_delivery() {
  local site=$1 from=$2 prog="$1/c/ZORVA" f
  local lib="$prog/../MODULE"
  [ -d "$lib/ALPHA" ] || lib=$(sed -n 's/^L: *//p' "$site/dosdrives.conf")/MODULE
  same_bytes "$site: ZORVA.KUN" "$E2E_EXPECTED/ZORVA-edition1.KUN" "$prog/ZORVA.KUN"
  same_bytes "$site: ZORVA.AZ" "$E2E_EXPECTED/ZORVA-one-group.AZ" "$prog/ZORVA.AZ"
  same_bytes "$site: ZORVA.ETI" "$E2E_EXPECTED/ZORVA-one-group.ETI" "$prog/ZORVA.ETI"
  same_bytes "$site: ZORVA.LS" "$E2E_EXPECTED/ZORVA-one-group.LS" "$prog/ZORVA.LS"
  printf 'FIN\r\n 1 Disketten mit folgendem Inhalt:\r\n' > "$WORK/ende.txt"
  same_bytes "$site: ENDE.TXT" "$WORK/ende.txt" "$prog/ENDE.TXT"
  expect_dir_listing "$prog/ZV1"
  expect_dir_listing "$prog/ZV2"
  expect_dir_listing "$site/printer/LPT1" LPT1-0001.PRN
  expect_dir_listing "$site/printer/LPT2"
  if [ "$DATE_BEFORE" = "$DATE_AFTER" ]; then
    same_printout "$site: LPT1" "$E2E_EXPECTED/LPT1-edition1-one-group.PRN" "$site/printer/LPT1/LPT1-0001.PRN" "$DATE_BEFORE"
  else
    (same_printout "$site: LPT1" "$E2E_EXPECTED/LPT1-edition1-one-group.PRN" "$site/printer/LPT1/LPT1-0001.PRN" "$DATE_BEFORE") 2> /dev/null ||
      same_printout "$site: LPT1" "$E2E_EXPECTED/LPT1-edition1-one-group.PRN" "$site/printer/LPT1/LPT1-0001.PRN" "$DATE_AFTER"
  fi
  expect_dir_listing "$site/a" ALPHA.DAT ALPHA.TXT GAMMA.DAT LIZENZ.TXT PLOT.CFG
  for f in ALPHA/ALPHA.DAT ALPHA/ALPHA.TXT GAMMA/GAMMA.DAT GAMMA/PLOT.CFG; do
    cmp -s "$lib/$f" "$site/a/${f#*/}" || fail "$site: ${f#*/} on the diskette is not the library's"
    [ "$(stat -c %Y "$lib/$f")" = "$(stat -c %Y "$site/a/${f#*/}")" ] || fail "$site: ${f#*/} lost its stamp"
  done
  printf 'Lizenz GAMMA fuer Kunde 104711, Ingenieurb\x81ro M\x81ller\r\n' > "$WORK/lizenz"
  same_bytes "$site: the diskette's LIZENZ.TXT" "$WORK/lizenz" "$site/a/LIZENZ.TXT"
  printf '%s\n' 'ZORVA.EXE: start in C:\ZORVA' 'DRUCKEN.EXE: start in C:\ZORVA' 'DRUCKEN.EXE: end, exit code 0' \
    'ZORVA.EXE: end, exit code 0' > "$WORK/log.expected"
  sed -n "$from,$((from + 3))p" "$site/zorva.log" |
    sed -E 's/^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ([^[]+)\[[0-9]+\]: /\1: /' > "$WORK/log.events"
  cmp -s "$WORK/log.expected" "$WORK/log.events" ||
    { diff "$WORK/log.expected" "$WORK/log.events" >&2; fail "$site: the host log"; }
}

# take_delivery SITE: what a delivery left goes to the shelf, as an operator
# takes out the diskette and the printout, for the next delivery.
take_delivery() {
  local shelf
  shelf=$(mktemp -d "$WORK/shelf.XXXXXX")
  mv "$1/a" "$shelf/a"
  mkdir "$1/a"
  mv "$1/printer/LPT1"/* "$shelf/"
}
