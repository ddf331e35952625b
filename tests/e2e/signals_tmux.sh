#!/usr/bin/env bash
# Signals in a real terminal (tmux): TERM, HUP, INT, QUIT, SEGV and ABRT sent
# by kill at six places (ZORVA's title box, its customer form, during a copy,
# during a module program, in DRUCKEN's dialogue started by ZORVA, and in
# KALIBRO). Every case must end the program (with that signal; INT is
# Ctrl-Break, exit code 255), leave the terminal's settings as they were
# (stty -g before and after) and leave no process of the program's job
# behind. The program runs as a job of a shell with job control, as an
# operator starts it. The six signals of one place run at the same time.
set -euo pipefail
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

# run.sh CASE PROGRAM: in the case's terminal, with job control, the
# program's pid noted, and the terminal's settings before and after.
cat > "$WORK/run.sh" <<'RUN'
#!/usr/bin/env bash
export CASE=$1
cd "$CASE/c/ZORVA"
ulimit -c 0
stty -g > "$CASE/stty.before"
set -m
bash -c 'echo $$ > "$CASE/pid"; exec "$@"' - env DOSDRIVES="$CASE/dosdrives.conf" "./$2"
echo $? > "$CASE/rc.part"
stty -g > "$CASE/stty.after"
mv "$CASE/rc.part" "$CASE/rc"
exec sleep 300
RUN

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
  keys -l +
  sleep 0.2
  keys Escape
  case_wait "Einspielen von Modul: Grafik-Grundmodul"
}
at_module() {
  at_selection
  keys Down Down
  keys -l +
  sleep 0.2
  keys Escape
  local i
  for ((i = 0; i < 600; i++)); do
    [ -s "$dir/module.pid" ] && return 0
    sleep 0.1
  done
  case_fail "the module program did not start"
}
at_drucken() {
  at_selection
  keys Escape
  case_wait "Bitte Etiketten einlegen."
}
at_kalibro() { case_wait "KALIBRO wird verlassen durch Eingabe von X."; }

signum() { kill -l "$1"; }

# run_case PLACE PROGRAM SIGNAL
run_case() {
  local place=$1 program=$2 sig=$3
  name="$sig at $place"
  dir="$WORK/$place-$sig"
  sock="zorva-sig-$$-$place-$sig"
  cp -a "$WORK/template" "$dir"
  sed -i "s|^C: .*|C:    $dir/c|; s|^A: *a |A:    $dir/a |; s|^B: *b |B:    $dir/b |" "$dir/dosdrives.conf"
  T -f "$WORK/tmux.conf" new-session -d -s c -x 90 -y 30 "bash $WORK/run.sh $dir $program"
  "at_$place"
  local pid
  pid=$(cat "$dir/pid")
  kill -s "$sig" "$pid"
  local i
  for ((i = 0; i < 300; i++)); do [ -e "$dir/rc" ] && break; sleep 0.1; done
  [ -e "$dir/rc" ] || case_fail "did not end"
  local want=$((128 + $(signum "$sig")))
  [ "$sig" = INT ] && want=255
  [ "$(cat "$dir/rc")" = "$want" ] || case_fail "exit code $(cat "$dir/rc"), expected $want"
  cmp -s "$dir/stty.before" "$dir/stty.after" ||
    case_fail "terminal settings changed: $(cat "$dir/stty.before") -> $(cat "$dir/stty.after")"
  # The job ends whole: nothing of its process group is left.
  local left=""
  for ((i = 0; i < 50; i++)); do
    left=$(pgrep -g "$pid" -a || true)
    [ -z "$left" ] && break
    sleep 0.1
  done
  [ -z "$left" ] || case_fail "processes of the job left: $left"
  echo "ok: $name" > "$dir/result"
  T kill-server 2>/dev/null || true
}

# Ctrl-C typed while a module program runs is the module program's: it ends,
# and ZORVA goes on with the run (the diskette request); TERM then ends it.
ctrl_c_case() {
  name="Ctrl-C during a module program"
  dir="$WORK/ctrl-c"
  sock="zorva-sig-$$-ctrl-c"
  cp -a "$WORK/template" "$dir"
  sed -i "s|^C: .*|C:    $dir/c|; s|^A: *a |A:    $dir/a |; s|^B: *b |B:    $dir/b |" "$dir/dosdrives.conf"
  T -f "$WORK/tmux.conf" new-session -d -s c -x 90 -y 30 "bash $WORK/run.sh $dir ZORVA.EXE"
  at_module
  keys C-c
  case_wait "Zoll-Diskette"
  local pid module
  pid=$(cat "$dir/pid")
  module=$(cat "$dir/module.pid")
  kill -0 "$module" 2>/dev/null && case_fail "the module program runs on after Ctrl-C"
  [ -e "$dir/rc" ] && case_fail "ZORVA ended (exit $(cat "$dir/rc")) after Ctrl-C in its child"
  kill -TERM "$pid"
  local i
  for ((i = 0; i < 300; i++)); do [ -e "$dir/rc" ] && break; sleep 0.1; done
  [ "$(cat "$dir/rc" 2>/dev/null)" = 143 ] || case_fail "exit code $(cat "$dir/rc" 2>/dev/null) after TERM"
  cmp -s "$dir/stty.before" "$dir/stty.after" || case_fail "terminal settings changed"
  echo "ok: $name" > "$dir/result"
  T kill-server 2>/dev/null || true
}

failed=0
(ctrl_c_case) &
ctrl_c=$!
for spec in title:ZORVA.EXE form:ZORVA.EXE copy:ZORVA.EXE module:ZORVA.EXE drucken:ZORVA.EXE \
            kalibro:KALIBRO.EXE; do
  place=${spec%%:*}
  program=${spec#*:}
  pids=()
  for sig in TERM HUP INT QUIT SEGV ABRT; do
    (run_case "$place" "$program" "$sig") &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || true; done
  for sig in TERM HUP INT QUIT SEGV ABRT; do
    r="$WORK/$place-$sig/result"
    if [ -s "$r" ]; then cat "$r"; else echo "FAIL: $sig at $place: no result"; fi
    grep -q '^ok:' "$r" 2>/dev/null || failed=$((failed + 1))
    tmux -L "zorva-sig-$$-$place-$sig" kill-server 2>/dev/null || true
  done
done
wait "$ctrl_c" || true
cat "$WORK/ctrl-c/result" 2>/dev/null || echo "FAIL: Ctrl-C during a module program: no result"
grep -q '^ok:' "$WORK/ctrl-c/result" 2>/dev/null || failed=$((failed + 1))
tmux -L "zorva-sig-$$-ctrl-c" kill-server 2>/dev/null || true
[ "$failed" = 0 ] || fail "$failed of 37 cases failed"
echo "PASS: 36 of 36 signal cases, and Ctrl-C in a child"
