#!/usr/bin/env bash
# Signals in a real terminal (tmux): TERM, HUP, INT, QUIT, SEGV and ABRT sent
# by kill at six places (ZORVA's title box, its customer form, during a copy,
# during a module program, in DRUCKEN's dialogue started by ZORVA, and in
# KALIBRO), and KILL of ZORVA while DRUCKEN waits for a printer that is not
# there: DRUCKEN must not stay behind. Every case must end the program (with that signal; INT is
# Ctrl-Break, exit code 255), leave the terminal's settings as they were
# (stty -g before and after) and leave no process of the program's job, nor
# of its child's, behind. KILL, which no program can catch, comes at the
# title box and in KALIBRO too: the program's keeper gives the terminal its
# mode back. The program runs as a job of a shell with job control, as an
# operator starts it. A second table starts ZORVA from a script
# without job control (as run-demo does), where its group is the script's:
# the module program's own child must end too. The signals of one place run
# at the same time.
set -euo pipefail
# shellcheck source=tests/e2e/lib/e2e.bash
source "$(dirname "$0")/lib/e2e.bash"

# One module library for all cases, on drive D:. ALPHA is large enough that
# its copy takes a while; GAMMA's module program is the one below.
lib="$WORK/library"
mkdir -p "$lib/MODULE/ALPHA" "$lib/MODULE/GAMMA"
(cd "$lib/MODULE/ALPHA" && for i in $(seq 1 20000); do printf x > "F$i.DAT"; done)
printf 'plot\r\n' > "$lib/MODULE/GAMMA/GAMMA.DAT"
"$SOURCE_ROOT/install-site" "$WORK/template" --edition 1 --programs "$BUILD_DIR" > "$WORK/install.log" ||
  fail "install-site failed"
sed 's/^\(Bibliothekslaufwerk *\)C:/\1D:/' "$E2E_FIXTURES/ZORVA.INI" > "$WORK/template/c/ZORVA/ZORVA.INI"
# The module program: notes that it runs and waits with a child of its own.
cat > "$WORK/template/c/ZORVA/STEMPEL.EXE" <<'PROG'
#!/bin/sh
echo $$ > "$CASE/module.pid"
sleep 300
PROG
chmod +x "$WORK/template/c/ZORVA/STEMPEL.EXE"
echo "D:    $lib" >> "$WORK/template/dosdrives.conf"

# The same with a child of its own in the background, waited for. Started
# so by a shell without job control, that child ignores INT and QUIT.
cat > "$WORK/STEMPEL-BG.EXE" <<'PROG'
#!/bin/sh
echo $$ > "$CASE/module.pid"
sleep 300 &
wait
PROG
chmod +x "$WORK/STEMPEL-BG.EXE"

# run.sh CASE PROGRAM [MODE]: in the case's terminal, the program's pid
# noted, and the terminal's settings before and after. MODE jc: with job
# control; nojc: from a script without it; stop: with job control, and when
# the job stops its settings are noted, "stopped" is made, and it is
# continued (fg) once "go" is there.
cat > "$WORK/run.sh" <<'RUN'
#!/usr/bin/env bash
export CASE=$1
mode=${3:-jc}
cd "$CASE/c/ZORVA"
ulimit -c 0
stty -g > "$CASE/stty.before"
[ "$mode" = nojc ] || set -m
bash -c 'echo $$ > "$CASE/pid"; exec "$@"' - env DOSDRIVES="$CASE/dosdrives.conf" "./$2"
rc=$?
if [ "$mode" = stop ] && [ "$rc" = 148 ]; then
  stty -g > "$CASE/stty.stopped"
  : > "$CASE/stopped"
  while [ ! -e "$CASE/go" ]; do sleep 0.1; done
  fg
  rc=$?
fi
echo $rc > "$CASE/rc.part"
stty -g > "$CASE/stty.after"
mv "$CASE/rc.part" "$CASE/rc"
exec sleep 300
RUN

# However the test ends, no case's terminal (and program) stays behind.
cleanup_cases() {
  local s
  for s in "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/zorva-sig-$$-"*; do
    [ -S "$s" ] || continue
    tmux -L "${s##*/}" kill-server 2>/dev/null || true
    rm -f "$s"
  done
}
trap 'cleanup_cases; e2e_cleanup' EXIT

cat > "$WORK/tmux.conf" <<'CONF'
set -g status off
set -g default-terminal tmux-256color
set -g escape-time 0
CONF

# In one case's terminal (the functions below run in a subshell per case).
T() { tmux -L "$sock" "$@"; }
case_fail() {
  {
    echo "FAIL: $name: $*"
    T capture-pane -p -t c 2>/dev/null | sed -n '1,26p'
  } > "$dir/result"
  exit 1
}
case_wait() {  # text [seconds]
  local i
  for ((i = 0; i < ${2:-60} * 10; i++)); do
    T capture-pane -p -t c 2>/dev/null | grep -qF -- "$1" && return 0
    [ -e "$dir/rc" ] && case_fail "ended (exit $(cat "$dir/rc")) before showing: $1"
    sleep 0.1
  done
  case_fail "timed out waiting for: $1"
}
keys() { T send-keys -t c "$@"; }
# mark: types + in the selection and waits until the screen shows the mark.
mark() {
  local before i
  before=$(T capture-pane -p -t c)
  keys -l +
  for ((i = 0; i < 300; i++)); do
    [ "$(T capture-pane -p -t c)" != "$before" ] && return 0
    sleep 0.1
  done
  case_fail "the mark did not show"
}

at_title() { case_wait "ZORVA V 1.0"; }
at_form() {
  at_title
  keys Enter
  case_wait "Kundennummer/Lizenznummer"
}
at_selection() {
  at_form
  local i
  for i in $(seq 16); do keys Enter; done
  case_wait "Sind alle Eingaben korrekt? (J/N)"
  keys -l J
  case_wait "Auswahl mit Cursortasten"
}
at_copy() {
  at_selection
  mark
  keys Escape
  case_wait "Einspielen von Modul: Grafik-Grundmodul"
}
at_module() {
  at_selection
  keys Down Down
  mark
  keys Escape
  local i
  for ((i = 0; i < 600; i++)); do
    [ -s "$dir/module.pid" ] && return 0
    sleep 0.1
  done
  case_fail "the module program did not start"
}
at_background() { at_module; }
at_drucken() {
  at_selection
  keys Escape
  case_wait "Bitte Etiketten einlegen."
}
at_kalibro() { case_wait "KALIBRO wird verlassen durch Eingabe von X."; }
# DRUCKEN waiting for a printer that is not there (its readiness loop).
at_printer() {
  at_selection
  keys Escape
  case_wait "Der Drucker ist nicht betriebsbereit"
}

signum() { kill -l "$1"; }

# case_setup NAME [MODE [MODULE-PROGRAM]]: the case's installation and
# terminal, the program started.
case_setup() {
  dir="$WORK/$1"
  sock="zorva-sig-$$-$1"
  cp -a "$WORK/template" "$dir"
  sed -i "s|^C: .*|C:    $dir/c|; s|^A: *a |A:    $dir/a |; s|^B: *b |B:    $dir/b |" "$dir/dosdrives.conf"
  [ -z "${4:-}" ] || cp "$4" "$dir/c/ZORVA/STEMPEL.EXE"
  case $1 in printer-*) sed -i "s|^LPT1 .*|LPT1  $dir/absent/lpt1.out timeout=0.2|" "$dir/dosdrives.conf" ;; esac
  T -f "$WORK/tmux.conf" new-session -d -s c -x 90 -y 30 "bash $WORK/run.sh $dir $2 ${3:-jc}"
}

# Waits for the program's end and checks the exit code and the terminal.
case_ended() {  # expected-exit-code
  local i
  for ((i = 0; i < 300; i++)); do [ -e "$dir/rc" ] && break; sleep 0.1; done
  [ -e "$dir/rc" ] || case_fail "did not end"
  [ "$(cat "$dir/rc")" = "$1" ] || case_fail "exit code $(cat "$dir/rc"), expected $1"
  cmp -s "$dir/stty.before" "$dir/stty.after" && return 0
  # After SIGKILL the program's mode keeper puts the mode back as soon as the
  # kernel tells it; the shell may have looked a moment before.
  local tty now
  tty=$(T display-message -p -t c '#{pane_tty}')
  for ((i = 0; i < 100; i++)); do
    now=$(stty -g -F "$tty" 2>/dev/null) || now=
    [ "$now" = "$(cat "$dir/stty.before")" ] && return 0
    sleep 0.1
  done
  case_fail "terminal settings changed: $(cat "$dir/stty.before") -> $(cat "$dir/stty.after"), now $now"
}

# No process is left in any of the groups named.
case_no_leftovers() {
  local i g left
  for ((i = 0; i < 50; i++)); do
    left=""
    for g in "$@"; do left+=$(pgrep -g "$g" -a || true); done
    [ -z "$left" ] && return 0
    sleep 0.1
  done
  case_fail "processes left: $left"
}

# run_case PLACE PROGRAM MODE SIGNAL
run_case() {
  local place=$1 program=$2 mode=$3 sig=$4
  name="$sig at $place"
  [ "$mode" = nojc ] && name+=" (no job control)"
  local module=""
  [ "$place" = background ] && module="$WORK/STEMPEL-BG.EXE"
  case_setup "$place-$mode-$sig" "$program" "$mode" "$module"
  "at_$place"
  local pid groups
  pid=$(cat "$dir/pid")
  # The child's group (a module program, DRUCKEN) must end whole as well.
  groups=$(ps -o pgid= --ppid "$pid" | tr -d ' ' | sort -u || true)
  case $place in module | background | drucken | printer)
    [ -n "$groups" ] || case_fail "no child of the program found" ;;
  esac
  kill -s "$sig" "$pid"
  local want=$((128 + $(signum "$sig")))
  [ "$sig" = INT ] && want=255
  case_ended "$want"
  # With job control the job is the program's group; without, that group is
  # the script's, which runs on.
  # shellcheck disable=SC2086
  if [ "$mode" = jc ]; then case_no_leftovers "$pid" $groups; else case_no_leftovers $groups; fi
  echo "ok: $name" > "$dir/result"
  T kill-server 2>/dev/null || true
}

# Process state letter (T: stopped).
state() { ps -o stat= -p "$1" 2>/dev/null | cut -c1; }

# Ctrl-C typed while a module program runs is the module program's: it ends,
# and ZORVA goes on with the run (the diskette request); TERM then ends it.
# Without job control there is no job to stop: Ctrl-Z before leaves the
# module program running.
ctrl_c_case() {  # MODE
  name="Ctrl-C during a module program"
  [ "$1" = nojc ] && name+=" (no job control; Ctrl-Z before)"
  case_setup "ctrl-c-$1" ZORVA.EXE "$1"
  at_module
  # The terminal takes the keys in order: had Ctrl-Z stopped the module
  # program for good, the Ctrl-C after it would stay pending and the diskette
  # request would never come.
  [ "$1" = nojc ] && keys C-z
  keys C-c
  case_wait "Zoll-Diskette"
  local pid module
  pid=$(cat "$dir/pid")
  module=$(cat "$dir/module.pid")
  kill -0 "$module" 2>/dev/null && case_fail "the module program runs on after Ctrl-C"
  [ -e "$dir/rc" ] && case_fail "ZORVA ended (exit $(cat "$dir/rc")) after Ctrl-C in its child"
  kill -TERM "$pid"
  case_ended 143
  echo "ok: $name" > "$dir/result"
  T kill-server 2>/dev/null || true
}

# Ctrl-Z typed while a module program runs stops the job, module program
# and all; fg continues both, the module program with the terminal again
# (Ctrl-C then reaches it), and TERM ends the job.
ctrl_z_case() {
  name="Ctrl-Z during a module program, then fg"
  case_setup ctrl-z ZORVA.EXE stop
  at_module
  local pid module i
  pid=$(cat "$dir/pid")
  module=$(cat "$dir/module.pid")
  keys C-z
  for ((i = 0; i < 100; i++)); do [ -e "$dir/stopped" ] && break; sleep 0.1; done
  [ -e "$dir/stopped" ] || case_fail "the job did not stop"
  [ "$(state "$pid")" = T ] || case_fail "ZORVA is not stopped: $(state "$pid")"
  [ "$(state "$module")" = T ] || case_fail "the module program is not stopped: $(state "$module")"
  cmp -s "$dir/stty.before" "$dir/stty.stopped" || case_fail "terminal settings changed at the stop"
  : > "$dir/go"
  for ((i = 0; i < 50; i++)); do [ "$(state "$module")" = S ] && break; sleep 0.1; done
  [ "$(state "$module")" = S ] || case_fail "the module program did not go on: $(state "$module")"
  keys C-c
  case_wait "Zoll-Diskette"
  kill -0 "$module" 2>/dev/null && case_fail "the module program runs on after Ctrl-C"
  kill -TERM "$pid"
  case_ended 143
  echo "ok: $name" > "$dir/result"
  T kill-server 2>/dev/null || true
}

# PLACE PROGRAM MODE SIGNALS...
table=(
  "title ZORVA.EXE jc TERM HUP INT QUIT SEGV ABRT KILL"
  "form ZORVA.EXE jc TERM HUP INT QUIT SEGV ABRT"
  "copy ZORVA.EXE jc TERM HUP INT QUIT SEGV ABRT"
  "module ZORVA.EXE jc TERM HUP INT QUIT SEGV ABRT"
  "drucken ZORVA.EXE jc TERM HUP INT QUIT SEGV ABRT"
  "kalibro KALIBRO.EXE jc TERM HUP INT QUIT SEGV ABRT KILL"
  "printer ZORVA.EXE jc TERM KILL"
  "module ZORVA.EXE nojc TERM HUP INT QUIT"
  "background ZORVA.EXE nojc TERM HUP"
  "drucken ZORVA.EXE nojc TERM HUP QUIT"
  "printer ZORVA.EXE nojc KILL"
)
failed=0
total=0
(ctrl_c_case jc) &
(ctrl_c_case nojc) &
(ctrl_z_case) &
for row in "${table[@]}"; do
  read -r place program mode sigs <<< "$row"
  pids=()
  for sig in $sigs; do
    (run_case "$place" "$program" "$mode" "$sig") &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || true; done
  for sig in $sigs; do
    total=$((total + 1))
    r="$WORK/$place-$mode-$sig/result"
    if [ -s "$r" ]; then cat "$r"; else echo "FAIL: $sig at $place ($mode): no result"; fi
    grep -q '^ok:' "$r" 2>/dev/null || failed=$((failed + 1))
    tmux -L "zorva-sig-$$-$place-$mode-$sig" kill-server 2>/dev/null || true
  done
done
wait
for c in ctrl-c-jc ctrl-c-nojc ctrl-z; do
  total=$((total + 1))
  cat "$WORK/$c/result" 2>/dev/null || echo "FAIL: $c: no result"
  grep -q '^ok:' "$WORK/$c/result" 2>/dev/null || failed=$((failed + 1))
  tmux -L "zorva-sig-$$-$c" kill-server 2>/dev/null || true
done
[ "$failed" = 0 ] || fail "$failed of $total cases failed"
test_pass "$total of $total signal cases"
