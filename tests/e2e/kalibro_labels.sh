#!/usr/bin/env bash
# KALIBRO in a real terminal: its screen, and one test label on LPT2 at once
# plus one per key until x or X; a cursor key counts as two keys.

# Strict from the first line: without its library the test stops instead of
# running on with an empty $WORK, which would put its files into /.
set -euo pipefail
# shellcheck source=tests/e2e/lib/e2e.bash
source "$(dirname "$0")/lib/e2e.bash"

mkdir -p "$WORK/c"
cp "$BUILD_DIR/kalibro/KALIBRO.EXE" "$WORK/c/"
cat > "$WORK/dosdrives.conf" <<MAP
C:    c
LPT2  $WORK/LPT2.PRN
MAP

# The screen: rows 1 to 10 and 18, 19 yellow on blue, 11 to 17 white on blue,
# the rest of the screen cleared blue. Text and attributes of every cell.
expected_dump() {
  local -a text=(
    "" "" "" ""
    "        VELM EDV"
    "        Softwarekommissionierung V 1.0 (ZORVA)"
    ""
    "        Hilfsprogramm: KALIBRO"
    "        --------------------------------------"
    ""
    "        Mit diesem Tool kann die Etikettenbahn im dedizierten"
    "        Etikettendrucker von DRUCKEN ausgerichtet werden."
    "   "
    "        Durch Drücken einer beliebigen Taste wird eine Etikette"
    "        ausgedruckt. Diese kann dann justiert und erneut bedruckt"
    "        werden."
    "   "
    "        KALIBRO wird verlassen durch Eingabe von X."
    "   "
  )
  local r line
  for ((r = 0; r < 25; r++)); do
    line=${text[r]:-}
    printf '%s%*s\n' "$line" $((80 - ${#line})) ''
  done
  echo '--'
  for ((r = 1; r <= 25; r++)); do
    line=${text[r - 1]:-}
    if [ $r -ge 11 ] && [ $r -le 17 ] && [ ${#line} -gt 0 ]; then
      printf '1F%.0s' $(seq ${#line})
      [ ${#line} -lt 80 ] && printf '1E%.0s' $(seq $((80 - ${#line})))
    else
      printf '1E%.0s' {1..80}
    fi
    echo
  done
}
LC_ALL=C.UTF-8 expected_dump > "$WORK/kalibro.dump"

shows_kalibro_screen() {
  [ "$(sed -n '1,25p' "$WORK/kalibro.dump" | sed 's/ *$//')" = "$(screen_text | sed -n '1,25p' | sed 's/ *$//')" ]
}

grown_beyond() { [ "$(wc -c < "$WORK/LPT2.PRN")" -gt "$1" ]; }

# run_kalibro EXPECTED-PRN KEYS...: one run, the keys given as tmux key names.
run_kalibro() {
  local expected=$1
  shift
  : > "$WORK/LPT2.PRN"
  rm -f "$WORK/screen.dump"
  start_in_terminal "$WORK/c" env DOS_SCREEN_DUMP="$WORK/screen.dump" ./KALIBRO.EXE
  wait_for "KALIBRO wird verlassen durch Eingabe von X."
  # Each key but the last (x) is taken once its label is on LPT2.
  local key size
  for key in "$@"; do
    size=$(wc -c < "$WORK/LPT2.PRN")
    press "$key"
    case $key in
      x | X) ;;
      *) eventually grown_beyond "$size" || fail "no label after the key $key" ;;
    esac
  done
  local rc
  rc=$(wait_exit 20)
  [ "$rc" = 0 ] || fail "KALIBRO ended with exit code $rc"
  same_bytes "LPT2 after keys [$*]" "$E2E_EXPECTED/$expected" "$WORK/LPT2.PRN"
  if ! cmp -s "$WORK/kalibro.dump" "$WORK/screen.dump"; then
    diff "$WORK/kalibro.dump" "$WORK/screen.dump" >&2 || true
    fail "KALIBRO's screen after keys [$*] is not as expected"
  fi
  # And the terminal shows the same text.
  if ! eventually shows_kalibro_screen; then
    diff <(sed -n '1,25p' "$WORK/kalibro.dump" | sed 's/ *$//') <(screen_text | sed -n '1,25p' | sed 's/ *$//') >&2
    fail "the terminal does not show KALIBRO's screen"
  fi
  tmux -L "$SOCK" kill-server
}

run_kalibro KALIBRO-1.PRN x
run_kalibro KALIBRO-4.PRN Enter Enter Enter x
run_kalibro KALIBRO-3.PRN Up X   # 0 and scan code 72: two more labels

# A printer that takes nothing: the run-time error report at the first write.
cat > "$WORK/dosdrives.conf" <<MAP
C:    c
LPT2  /dev/full
MAP
start_in_terminal "$WORK/c" ./KALIBRO.EXE
rc=$(wait_exit 20)
[ "$rc" != 0 ] || fail "KALIBRO with a failing printer ended with exit code 0"
reports_error() { grep -q "Runtime error $(printf "%03d" "$rc") at .*LPT2" <<< "$(screen_text)"; }
eventually reports_error || fail "no run-time error report naming LPT2 on the screen"
test_pass "KALIBRO"
