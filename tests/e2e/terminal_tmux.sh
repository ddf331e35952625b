#!/usr/bin/env bash
# The terminal console in a real terminal (tmux): the console probe draws a
# box of CP437 line characters in colours and echoes the codes of the keys it
# reads. Checks the glyphs and colours on the pane, the codes of the keys
# sent, a resize below 80 x 25 and back, Ctrl-C, SIGTERM and the other
# ending signals, a crash, a too small
# terminal, the highlights on terminals of every kind, and that the terminal
# is sane (icanon, echo) after every end.
set -euo pipefail
# shellcheck source=tests/e2e/lib/pass.bash
source "$(dirname "$0")/lib/pass.bash"

if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIP: tmux is not installed"
  exit 77
fi

PROBE="${BUILD_DIR:?BUILD_DIR not set}/tests/console_probe"
[ -x "$PROBE" ] || { echo "FAIL: $PROBE is not built"; exit 1; }

# Every file of the test goes below WORK, a fresh directory of its own.
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zorva-term.XXXXXX") && WORK=$(cd "$WORK" && pwd -P) || WORK=
case "$WORK" in
  /*zorva-term.?*) ;;
  *) echo "FAIL: no work directory of its own (TMPDIR=${TMPDIR:-})"; exit 1 ;;
esac
readonly WORK
SOCK="zorva-term-$$-$RANDOM"
cat >"$WORK/tmux.conf" <<'CONF'
set -g default-terminal screen-256color
set -sg escape-time 0
set -g status off
CONF
T() { tmux -u -L "$SOCK" -f "$WORK/tmux.conf" "$@"; }
cleanup() {
  tmux -L "$SOCK" kill-server >/dev/null 2>&1 || true
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$SOCK"  # the server leaves its socket
  rm -rf "$WORK"
}
trap cleanup EXIT

SESSION=
fail() {
  echo "FAIL: $*"
  if [ -n "$SESSION" ]; then
    echo "--- pane $SESSION:"
    T capture-pane -p -t "$SESSION" 2>/dev/null
  fi
  exit 1
}

# The probe's own drive map: C: is the work directory.
echo "C:  ." >"$WORK/dosdrives.conf"

# The program runs under a small script that notes its pid, its exit status
# and the terminal's settings afterwards.
cat >"$WORK/run.sh" <<'RUN'
#!/usr/bin/env bash
work=$1; shift
cd "$work"
ulimit -c 0
bash -c 'echo $$ >"$0/pid"; exec "$@"' "$work" "$@"
echo "EXIT=$?"
stty -a >"$work/stty"
echo "DONE"
sleep 300
RUN

start() {  # session width height TERM [args]
  SESSION=$1
  rm -f "$WORK/pid" "$WORK/stty"
  T new-session -d -s "$1" -x "$2" -y "$3" \
    "env -u DOS_VIDEO_FD -u DOS_CONSOLE DOSDRIVES=$WORK/dosdrives.conf TERM=$4 bash $WORK/run.sh $WORK $PROBE ${*:5}" ||
    fail "tmux did not start"
}

# The pane's text, read whole before anyone looks at it.
pane() { T capture-pane -p -t "$SESSION"; }

# Row r (1-based) of the pane, trailing blanks removed.
row() { T capture-pane -p -t "$SESSION" -S $(($1 - 1)) -E $(($1 - 1)) | sed 's/ *$//'; }

# The key echo: rows 8-20 of the probe as one line (the window wraps it).
echo_text() { T capture-pane -p -N -t "$SESSION" -S 7 -E 19 | tr -d '\n' | sed 's/ *$//'; }

wait_echo() {  # text
  local i
  for ((i = 0; i < 500; i++)); do
    [ "$(echo_text)" = "$1" ] && return 0
    sleep 0.02
  done
  fail "key echo is '$(echo_text)', expected '$1'"
}

wait_row() {  # row text [seconds]
  local i
  for ((i = 0; i < ${3:-10} * 50; i++)); do
    [ "$(row "$1")" = "$2" ] && return 0
    sleep 0.02
  done
  fail "row $1 is '$(row "$1")', expected '$2'"
}

wait_pane() {  # fixed-string [seconds]
  local i
  for ((i = 0; i < ${2:-10} * 50; i++)); do
    grep -qF -- "$1" <<< "$(pane)" && return 0
    sleep 0.02
  done
  fail "'$1' did not appear"
}

check_sane() {
  [ -s "$WORK/stty" ] || fail "no stty output"
  grep -qw -- "-icanon" "$WORK/stty" && fail "terminal left without icanon: $(cat "$WORK/stty")"
  grep -qw -- "-echo" "$WORK/stty" && fail "terminal left without echo: $(cat "$WORK/stty")"
  grep -qw -- "icanon" "$WORK/stty" || fail "no icanon in stty output"
  return 0
}

BOX_TOP="    ╔══════════════════════════════════╗"
BOX_MID="    ║  Prüfbild: ÄÖÜ äöü ß √           ║"
BOX_BOT="    ╚══════════════════════════════════╝"

# --- 1: glyphs, colours, keys, resize, normal end -----------------------------
start keys 100 30 screen-256color
wait_row 6 "Tasten:"
[ "$(row 2)" = "$BOX_TOP" ] || fail "box top: '$(row 2)'"
[ "$(row 3)" = "$BOX_MID" ] || fail "box middle: '$(row 3)'"
[ "$(row 4)" = "$BOX_BOT" ] || fail "box bottom: '$(row 4)'"
colours=$(T capture-pane -p -e -t "$SESSION" -S 1 -E 1)
# yellow (14) on blue (1): ANSI bright yellow 93 on blue 44
case "$colours" in *$'\e[93m\e[44m╔'*) ;; *) fail "box colours: $(printf %q "$colours")" ;; esac
colours=$(T capture-pane -p -e -t "$SESSION" -S 5 -E 5)
# light red (12) on black: ANSI bright red 91
case "$colours" in *$'\e[91m'*Tasten:*) ;; *) fail "label colour: $(printf %q "$colours")" ;; esac

codes=""
send() {  # expected-codes tmux-send-keys-arguments...
  local want=$1
  shift
  T send-keys -t "$SESSION" "$@"
  codes="${codes:+$codes }$want"
  wait_echo "$codes"
}
send "97" a
send "132" -l "ä"
send "225" -l "ß"
send "0 72" Up
send "0 75" Left
send "0 77" Right
send "0 80" Down
send "0 71" Home
send "0 79" End
send "0 73" PageUp
send "0 81" PageDown
send "0 82" IC
send "0 83" DC
send "0 59" F1
send "0 63" F5
send "0 68" F10
send "0 134" F12
send "27" Escape
send "26" C-z
send "28" 'C-\'
send "9" Tab
send "8" BSpace
send "13" Enter

# Too small, then large again: a notice, then the whole picture once more.
T resize-window -t "$SESSION" -x 60 -y 20
wait_pane "Terminal too small"
T resize-window -t "$SESSION" -x 100 -y 30
wait_row 2 "$BOX_TOP"
wait_echo "$codes"
[ "$(row 3)" = "$BOX_MID" ] || fail "box after resize: '$(row 3)'"

send "113" q
wait_pane "DONE"
wait_row 22 "Ende."
# The picture stays; the shell continues below it.
[ "$(row 3)" = "$BOX_MID" ] || fail "picture gone after the end: '$(row 3)'"
[ "$(row 26)" = "EXIT=0" ] || fail "exit line: '$(row 26)'"
check_sane

# --- 2: Ctrl-C ends at once with ^C and 255 (xterm entry) ---------------------
start ctrlc 80 25 xterm-256color
wait_row 6 "Tasten:"
T send-keys -t "$SESSION" x
wait_row 8 "120"
T send-keys -t "$SESSION" C-c
wait_pane "DONE"
grep -qx "120 ^C" <<< "$(pane)" || fail "no ^C after Ctrl-C"
grep -qx "EXIT=255" <<< "$(pane)" || fail "Ctrl-C exit code"
check_sane

# --- 3: SIGTERM restores the terminal -------------------------------------------
start term 80 25 screen-256color
wait_row 6 "Tasten:"
kill -TERM "$(cat "$WORK/pid")"
wait_pane "DONE"
grep -qx "EXIT=143" <<< "$(pane)" || fail "SIGTERM exit code"
check_sane

# --- 3b: the other ending signals, and a crash, give the terminal back ------
for sig in QUIT SEGV BUS FPE ILL ABRT; do
  start "sig-$sig" 80 25 screen-256color
  wait_row 6 "Tasten:"
  kill -s "$sig" "$(cat "$WORK/pid")"
  wait_pane "DONE"
  grep -qx "EXIT=$((128 + $(kill -l "$sig")))" <<< "$(pane)" || fail "$sig: exit code"
  check_sane
done
start trap 80 25 screen-256color trap
wait_pane "DONE"
grep -qx "EXIT=0" <<< "$(pane)" && fail "the crash ended with exit code 0"
check_sane

# --- 4: a terminal smaller than 80 x 25 is refused, nothing drawn -------------
start small 79 30 screen-256color
wait_pane "DONE"
grep -qF "at least 80 x 25" <<< "$(pane)" || fail "no message for a small terminal"
grep -qF "Tasten" <<< "$(pane)" && fail "drawn on a small terminal"
grep -qx "EXIT=1" <<< "$(pane)" || fail "small terminal exit code"
check_sane

# --- 5: terminals of every kind: no padding on screen, every highlight seen --
# TERM, then how the light grey bar and white text on blue are shown (tmux
# may join attributes in one sequence: bold is 1 at its end).
E=$'\e'
for row in "xterm-256color ${E}[47m 97m" "screen ${E}[47m ;?1m" "linux ${E}[47m ;?1m" \
            "vt220 ${E}[7m ;?1m" "vt100 ${E}[7m ;?1m"; do
  read -r term bar bright <<< "$row"
  start "bars-$term" 80 25 "$term" bars
  wait_row 6 "Tasten:"
  grep -qF '$<' <<< "$(pane)" && fail "$term: padding shown on the screen"
  [ "$(row 2)" = "$BOX_TOP" ] || fail "$term: box top: '$(row 2)'"
  [ "$(row 3)" = "$BOX_MID" ] || fail "$term: box middle: '$(row 3)'"
  line=$(T capture-pane -p -e -t "$SESSION" -S 23 -E 23)
  case "$line" in *"$bar Markiert "*) ;; *) fail "$term: bar not highlighted: $(printf %q "$line")" ;; esac
  bright_re="\\[([0-9]+;)*${bright}[^ ]* Hell"
  [[ $line =~ $bright_re ]] || fail "$term: bright text not shown: $(printf %q "$line")"
  T send-keys -t "$SESSION" q
  wait_pane "DONE"
  check_sane
done

test_pass "the terminal console in a real terminal"
