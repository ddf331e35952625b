#!/usr/bin/env bash
# Started without a controlling terminal (in a session of its own, as su -c
# starts a command) on a terminal that then goes away (its window closed):
# no hang-up signal comes, and the programs end as on Ctrl-Break once their
# input has ended, also DRUCKEN in its readiness loop, where it reads no
# key. Nothing of the run stays behind: no ZORVA, DRUCKEN, guard or keeper.
set -euo pipefail
# shellcheck source=tests/e2e/lib/e2e.bash
source "$(dirname "$0")/lib/e2e.bash"

"$SOURCE_ROOT/install-site" "$WORK/template" --edition 1 --programs "$BUILD_DIR" > "$WORK/install.log" ||
  fail "install-site failed"
cp "$E2E_FIXTURES/ZORVA.INI" "$WORK/template/c/ZORVA/ZORVA.INI"

# working_in DIR: the processes that work in DIR, one a line.
working_in() {
  local p
  for p in /proc/[0-9]*; do
    case "$(readlink "$p/cwd" 2>/dev/null)" in
      "$1" | "$1"/*) echo "${p#/proc/} $( { tr '\0' ' ' < "$p/cmdline"; } 2>/dev/null)" ;;
    esac
  done
}
# However the test ends, no program of it runs on.
end_all() {
  local pid
  while read -r pid _; do kill -KILL "$pid" 2>/dev/null || true; done < <(working_in "$WORK")
}
trap 'end_all; e2e_cleanup' EXIT

at_title() { wait_for "ZORVA V 1.0"; }
# DRUCKEN waiting for a printer that is not there.
at_printer() {
  to_selection
  press Escape
  wait_for "Der Drucker ist nicht betriebsbereit"
}

# PLACE ZORVA's exit code ; the host log's last lines (the programs' pids
# left out)
cases=(
  "title 255;ZORVA.EXE: stopped by Ctrl-Break|ZORVA.EXE: end, exit code 255"
  "printer 0;DRUCKEN.EXE: stopped by Ctrl-Break|DRUCKEN.EXE: end, exit code 255|ZORVA.EXE: end, exit code 0"
)
for row in "${cases[@]}"; do
  IFS=';' read -r head log <<< "$row"
  read -r place want <<< "$head"
  site="$WORK/$place"
  cp -a "$WORK/template" "$site"
  sed -i "s|^LPT1 .*|LPT1  $site/absent/lpt1.out timeout=0.2|" "$site/dosdrives.conf"
  rm -f "$WORK/rc.$place"
  start_in_terminal "$site/c/ZORVA" setsid sh -c \
    "DOSDRIVES='$site/dosdrives.conf' ./ZORVA.EXE 2> '$WORK/stderr.$place'; echo \$? > '$WORK/rc.$place'"
  "at_$place"
  tmux -L "$SOCK" kill-server  # the window closes: the terminal is gone
  for ((i = 0; i < 600; i++)); do
    [ -s "$WORK/rc.$place" ] && break
    sleep 0.05
  done
  [ -s "$WORK/rc.$place" ] || fail "$place: ZORVA runs on without its terminal"
  [ "$(cat "$WORK/rc.$place")" = "$want" ] || fail "$place: exit code $(cat "$WORK/rc.$place"), expected $want"
  got=$(sed -E 's/^[0-9-]{10} [0-9:]{8} ([^[]*)\[[0-9]+\]: /\1: /' "$site/zorva.log" | tail -n "$(tr '|' '\n' <<< "$log" | wc -l)")
  [ "$got" = "$(tr '|' '\n' <<< "$log")" ] || fail "$place: the log ends with: $got"
  # Every process of the run (they all work in the site) is gone.
  for ((i = 0; i < 200; i++)); do
    left=$(working_in "$site")
    [ -z "$left" ] && break
    sleep 0.05
  done
  [ -z "$left" ] || fail "$place: left running: $left"
done
test_pass "without a controlling terminal the programs end when the terminal goes"
