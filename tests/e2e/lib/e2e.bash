# Shared by the end-to-end tests: a private tmux server as the operator's
# terminal, keys in, the screen out, and exact comparisons of files.
#
# The tests get BUILD_DIR (the build with the programs) and SOURCE_ROOT from
# ctest. KEEP_E2E=1 keeps the work directory of a failed test for a look.

set -euo pipefail
# shellcheck source=tests/e2e/lib/pass.bash
source "${BASH_SOURCE[0]%/*}/pass.bash"

: "${BUILD_DIR:?BUILD_DIR must name the build directory}"
: "${SOURCE_ROOT:?SOURCE_ROOT must name the source tree}"
export TZ=UTC
# mkfs.fat and fsck.fat live in sbin, which an ordinary PATH leaves out.
export PATH="$PATH:/usr/sbin:/sbin"
# shellcheck disable=SC2034  # for the tests that source this library
E2E_EXPECTED="$SOURCE_ROOT/tests/e2e/expected"
# shellcheck disable=SC2034  # for the tests that source this library
E2E_FIXTURES="$SOURCE_ROOT/tests/e2e/fixtures"

command -v tmux >/dev/null || { echo "e2e: tmux is missing" >&2; exit 1; }

# Every file of a test goes below WORK: it must be a fresh directory of its
# own, never empty or relative (a file would land in / or the source tree).
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zorva-e2e.XXXXXX") && WORK=$(cd "$WORK" && pwd -P) || WORK=
case "$WORK" in
  /*zorva-e2e.?*) [ -d "$WORK" ] || { echo "e2e: $WORK is not a directory" >&2; exit 1; } ;;
  *) echo "e2e: no work directory of its own (TMPDIR=${TMPDIR:-})" >&2; exit 1 ;;
esac
readonly WORK
SOCK="zorva-e2e-$$-$RANDOM"
E2E_FAILED=0

e2e_cleanup() {
  tmux -L "$SOCK" kill-server 2>/dev/null || true
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$SOCK"  # the server leaves its socket
  if [ "$E2E_FAILED" != 0 ] && [ "${KEEP_E2E:-0}" = 1 ]; then
    echo "e2e: work directory kept: $WORK" >&2
  else
    rm -rf "$WORK"
  fi
}
trap 'e2e_cleanup' EXIT

fail() {
  E2E_FAILED=1
  echo "FAIL: $*" >&2
  if tmux -L "$SOCK" has-session -t e2e 2>/dev/null; then
    echo "---- screen ----" >&2
    tmux -L "$SOCK" capture-pane -p -t e2e >&2 || true
    echo "----------------" >&2
  fi
  exit 1
}

# start_in_terminal DIR COMMAND...: runs COMMAND in DIR in a fresh 90 x 30
# terminal (larger than the 80 x 25 screen, so nothing scrolls at the end);
# (E2E_ROWS rows if set) its exit code lands in $WORK/rc.
start_in_terminal() {
  local dir=$1
  shift
  rm -f "$WORK/rc"
  cat > "$WORK/tmux.conf" <<'CONF'
set -g status off
set -g default-terminal tmux-256color
set -g escape-time 0
set -g history-limit 0
CONF
  local cmd
  cmd=$(printf '%q ' "$@")
  printf -v cmd 'cd %q && %s; echo $? > %q; exec sleep 86400' "$dir" "$cmd" "$WORK/rc"
  tmux -u -L "$SOCK" -f "$WORK/tmux.conf" new-session -d -s e2e -x 90 -y "${E2E_ROWS:-30}" "$cmd"
}

screen_text() { tmux -L "$SOCK" capture-pane -p -t e2e; }
# screen_joined: the same with the lines the terminal wrapped joined again.
screen_joined() { tmux -L "$SOCK" capture-pane -p -J -t e2e; }
# screen_has TEXT: the screen shows TEXT (taken whole first: grep -q may stop
# reading early, which pipefail would count as a failure).
screen_has() {
  local s
  s=$(screen_text)
  grep -qF -- "$1" <<< "$s"
}

# wait_for TEXT [SECONDS]: until TEXT shows on the screen. A program that has
# ended may still have its last output on the way to the terminal, so the
# screen is given a few seconds more before that counts as a failure.
wait_for() {
  local text=$1 limit=${2:-30} i ended=-1
  for ((i = 0; i < limit * 20; i++)); do
    if screen_has "$text"; then return 0; fi
    if [ "$ended" -lt 0 ] && [ -e "$WORK/rc" ]; then ended=$i; fi
    if [ "$ended" -ge 0 ] && [ $((i - ended)) -ge 100 ]; then
      fail "the program ended (exit $(cat "$WORK/rc")) before showing: $text"
    fi
    sleep 0.05
  done
  [ "$ended" -ge 0 ] && fail "the program ended (exit $(cat "$WORK/rc")) before showing: $text"
  fail "timed out waiting for: $text"
}

# eventually COMMAND...: until COMMAND succeeds, for up to 10 seconds; its
# status at the last try. For checks of the screen right after a program
# ended: the terminal shows its last output a moment later.
eventually() {
  local i
  for ((i = 0; i < 200; i++)); do
    "$@" 2>/dev/null && return 0
    sleep 0.05
  done
  "$@"
}

# wait_change BEFORE [SECONDS]: until the screen differs from BEFORE (a
# screen_text taken earlier) and then stays the same for 0.1 s, so that a
# page being drawn is seen whole; status 1 (no test failure) if it stays.
wait_change() {
  local before=$1 limit=${2:-3} i now last
  for ((i = 0; i < limit * 20; i++)); do
    now=$(screen_text)
    if [ "$now" != "$before" ]; then
      for ((; i < limit * 20; i++)); do
        sleep 0.1
        last=$now
        now=$(screen_text)
        [ "$now" = "$last" ] && return 0
      done
      return 0
    fi
    sleep 0.05
  done
  return 1
}

# wait_gone TEXT [SECONDS]: until TEXT is no longer on the screen.
wait_gone() {
  local text=$1 limit=${2:-30} i
  for ((i = 0; i < limit * 20; i++)); do
    if ! screen_has "$text"; then return 0; fi
    sleep 0.05
  done
  fail "timed out waiting for this to go away: $text"
}

# wait_exit [SECONDS]: until the program has ended; prints its exit code.
wait_exit() {
  local limit=${1:-60} i
  for ((i = 0; i < limit * 20; i++)); do
    if [ -s "$WORK/rc" ]; then cat "$WORK/rc"; return 0; fi
    sleep 0.05
  done
  fail "the program did not end within $limit s"
}

type_text() { tmux -L "$SOCK" send-keys -t e2e -l -- "$1"; }
press() { tmux -L "$SOCK" send-keys -t e2e "$@"; }
# type_seen TEXT: types TEXT and waits until the screen shows it took it.
type_seen() {
  local before
  before=$(screen_text)
  type_text "$1"
  wait_change "$before" 10 || fail "the screen did not change after typing '$1'"
}
# A field typed and ended with Enter.
field() { type_text "$1"; press Enter; }
# Past the title box and the customer form as it stands, up to the module
# selection.
to_selection() {
  wait_for "ZORVA V 1.0"
  press Enter
  wait_for "Kundennummer/Lizenznummer"
  for _ in $(seq 16); do press Enter; done
  wait_for "Sind alle Eingaben korrekt? (J/N)"
  type_text J
  wait_for "Auswahl mit Cursortasten"
}

# same_bytes WHAT EXPECTED ACTUAL: byte-exact comparison, a readable diff
# of both on failure.
same_bytes() {
  local what=$1 expected=$2 actual=$3
  [ -e "$actual" ] || fail "$what: $actual does not exist"
  if ! cmp -s "$expected" "$actual"; then
    echo "---- $what: expected vs actual (made readable) ----" >&2
    diff -u <("$SOURCE_ROOT/site/show-printout" "$expected" | sed 1d) \
            <("$SOURCE_ROOT/site/show-printout" "$actual" | sed 1d) >&2 || true
    cmp "$expected" "$actual" >&2 || true
    fail "$what differs from $expected"
  fi
}

# same_printout WHAT EXPECTED ACTUAL DATE: as same_bytes, for printer output
# that holds the run's date (@DATE@ in the expected bytes) and the time of the
# customer sheet (@TIME@, masked in the actual bytes).
same_printout() {
  local what=$1 expected=$2 actual=$3 date=$4
  [ -e "$actual" ] || fail "$what: $actual does not exist"
  LC_ALL=C sed "s/@DATE@/$date/g" "$expected" > "$WORK/expected.$$"
  LC_ALL=C perl -pe 's/^( {10}-{12} {31})\d{1,2}:\d\d:\d\d\r$/$1\@TIME\@\r/' "$actual" > "$WORK/actual.$$"
  same_bytes "$what" "$WORK/expected.$$" "$WORK/actual.$$"
}

# expect_dir_listing DIR NAME...: DIR holds exactly these files.
expect_dir_listing() {
  local dir=$1
  shift
  local want have
  want=$(printf '%s\n' "$@" | sort)
  have=$(cd "$dir" && ls -A | sort)
  [ "$want" = "$have" ] || fail "$dir holds [$(echo $have)], expected [$(echo $want)]"
}

# check_grey_screen DUMP: the screen dump shows a cleared screen, light grey on
# black, and the terminal shows no colour other than grey on black either.
check_grey_screen() {
  local dump=$1 r
  [ -s "$dump" ] || fail "no screen dump in $dump"
  {
    for ((r = 0; r < 25; r++)); do printf '%80s\n' ''; done
    echo '--'
    for ((r = 0; r < 25; r++)); do printf '07%.0s' {1..80}; echo; done
  } > "$WORK/grey.dump"
  cmp -s "$WORK/grey.dump" "$dump" || { diff "$WORK/grey.dump" "$dump" | head -20 >&2; fail "the last screen is not a cleared grey-on-black screen"; }
  eventually terminal_blank ||
    fail "the terminal still shows text after the end: $(screen_text | sed -n '1,25p' | tr -d ' \n')"
  if ! eventually terminal_grey; then
    tmux -L "$SOCK" capture-pane -p -e -t e2e | sed -n '1,25p' | cat -v >&2
    fail "the terminal shows colours other than grey on black at the end: $(terminal_colours)"
  fi
}
terminal_blank() { [ -z "$(screen_text | sed -n '1,25p' | tr -d ' \n')" ]; }
terminal_grey() { [ -z "$(terminal_colours)" ]; }
# The SGRs on rows 1 to 25 that set a colour other than grey (37, 39) text on
# black (40, 49), one a line.
terminal_colours() {
  tmux -L "$SOCK" capture-pane -p -e -t e2e | sed -n '1,25p' |
    LC_ALL=C perl -ne 'while (/\e\[([\d;]*)m/g) { my @p = split /;/, $1;
      while (@p) { my $x = shift @p;
        if ($x == 38 || $x == 48) { my $k = shift @p; my $n = $k == 5 ? shift @p : join(",", splice(@p, 0, 3));
          print "$x;$k;$n\n" unless ($x == 38 && $n eq "7") || ($x == 48 && $n eq "0"); }
        elsif (($x >= 30 && $x <= 36) || ($x >= 41 && $x <= 47) || ($x >= 90 && $x <= 107)) { print "$x\n" } } }'
}

# alias_modules INI-IN INI-OUT LIBRARY: INI-IN with a catalogue of two
# modules of the group HANDBUCH, BASIS and DRUCK, whose host files
# "Handbuch Basis.pdf" and "Handbuch Druck.pdf" are both HANDBU~1.PDF to DOS.
alias_modules() {
  {
    head -53 "$1"
    printf '       %-8s %-12s %-29s %-13s\r\n' BASIS HANDBUCH 'Handbuch Basis' 'BASIS\' \
      DRUCK HANDBUCH 'Handbuch Druck' 'DRUCK\'
  } > "$2"
  mkdir -p "$3/BASIS" "$3/DRUCK"
  echo basis > "$3/BASIS/Handbuch Basis.pdf"
  echo druck > "$3/DRUCK/Handbuch Druck.pdf"
}
