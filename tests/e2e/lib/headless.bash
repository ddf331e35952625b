# ZORVA.EXE run headless on a small site, for the tests of real diskette
# drives (after e2e.bash): C: holds the program directory with a stub
# DRUCKEN.EXE and a library of modules M01.. in one group (the catalogue and
# keys of the delivery benchmarks), and A: is whatever the test's map says.

# shellcheck source=bench/lib/delivery_site.bash
source "$SOURCE_ROOT/bench/lib/delivery_site.bash"

SITE="$WORK/site"
PROG="$SITE/c/ZORVA"
LIB="$SITE/c/LIB"

# headless_site MODULES: the site, with ZORVA.INI for MODULES modules in one
# group; the test fills $LIB/Mnn/.
headless_site() {
  mkdir -p "$PROG/ZV1" "$PROG/ZV2" "$LIB"
  cp "$BUILD_DIR/zorva/ZORVA.EXE" "$PROG/"
  printf '#!/bin/sh\nexit 0\n' > "$PROG/DRUCKEN.EXE"
  chmod +x "$PROG/DRUCKEN.EXE"
  write_catalogue "$PROG/ZORVA.INI" "$1" 1
  local m
  for m in $(seq -f %02g 1 "$1"); do mkdir -p "$LIB/M$m"; done
}

# headless_map A-LINE: the drive map, C: and the line for A: (after "A:").
headless_map() { printf 'C:  c\nA:  %s\nLOG zorva.log\n' "$1" > "$SITE/dosdrives.conf"; }

# headless_keys FILE MODULES: every module marked, one diskette request and
# its end, without a full diskette between them.
headless_keys() { write_keys "$1" "$2" 1; }

# headless_run KEYS: ZORVA on the keys; its exit code in $WORK/rc, the last
# screen in $WORK/screen (25 lines), standard error in $WORK/stderr.
headless_run() {
  local rc=0
  (cd "$PROG" && DOS_CONSOLE=headless DOSDRIVES="$SITE/dosdrives.conf" \
    DOS_SCREEN_DUMP="$WORK/screen.dump" ./ZORVA.EXE < "$1" > /dev/null 2> "$WORK/stderr") || rc=$?
  echo "$rc" > "$WORK/rc"
  if [ -f "$WORK/screen.dump" ]; then head -25 "$WORK/screen.dump" > "$WORK/screen"; else : > "$WORK/screen"; fi
  rm -f "$WORK/screen.dump"
}

# fsck_harmless DEVICE-OR-IMAGE: fsck.fat finds at worst lost clusters (and,
# killed between the two FAT copies, a second copy that is behind).
fsck_harmless() {
  local report
  report=$(fsck.fat -n "$1" 2>&1) || true
  if grep -vE '^$|^fsck\.fat |^Reclaimed |^Leaving filesystem unchanged\.$|^FATs differ but appear to be intact\.$|^  Using first FAT\.$| files, ' <<< "$report" | grep -q .; then
    echo "$report" >&2
    return 1
  fi
}
