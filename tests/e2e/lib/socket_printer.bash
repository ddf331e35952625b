# Network printers on this host for the end-to-end tests: socat listeners
# that keep the bytes of one connection (one print job) in a file, and
# printers that misbehave (a small listener built here).

SOCKET_PIDS=()
SOCKET_LOGS=()
# However the test ends, no listener stays behind.
trap 'finish_socket_printers; e2e_cleanup' EXIT

# start_socket_printer FILE: a listener on a free port of 127.0.0.1 that
# appends what one connection brings to FILE; its HOST:PORT in SOCKET_TARGET.
start_socket_printer() {
  local file=$1 log="$1.socat" i
  : > "$file"
  : > "$log"
  # Its output away from the test's: a listener left running must not hold it.
  socat -d -d -u TCP-LISTEN:0,bind=127.0.0.1,reuseaddr "OPEN:$file,creat,append" > /dev/null 2> "$log" &
  SOCKET_PIDS+=($!)
  SOCKET_LOGS+=("$log")
  SOCKET_TARGET=
  for ((i = 0; i < 200; i++)); do
    SOCKET_TARGET=$(sed -n 's/.*listening on AF=2 \(127\.0\.0\.1:[0-9]*\).*/\1/p' "$log" || true)
    [ -n "$SOCKET_TARGET" ] && return 0
    sleep 0.05
  done
  fail "socat did not listen: $(cat "$log")"
}

# finish_socket_printers: every listener that took a connection has its
# bytes written (it ends with the connection; waited for, however loaded the
# machine is); one that got none is ended.
finish_socket_printers() {
  local n pid i
  for n in "${!SOCKET_PIDS[@]}"; do
    pid=${SOCKET_PIDS[n]}
    if grep -q 'accepting connection' "${SOCKET_LOGS[n]:-/dev/null}" 2>/dev/null; then
      for ((i = 0; i < 600; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
      done
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  SOCKET_PIDS=()
  SOCKET_LOGS=()
}

# start_bad_printer MODE STATUS [FILE]: a printer that misbehaves, on a free
# port of 127.0.0.1 (HOST:PORT in SOCKET_TARGET); what it does goes to
# STATUS, a line each ("accepted", "eof", "read N reset", "query"):
#   silent    accepts and reads nothing (a small receive buffer) until
#             SIGUSR1, then reads what reaches it: "read N eof|reset"
#   keeps     reads the job into FILE ("eof" at its end), never closes
#   drops     drops every SYN (its queue is full): a connect gets no answer
#   resolver  a name server on 127.0.0.X:53 that reads queries and never
#             answers; its address in SOCKET_TARGET
start_bad_printer() {
  local mode=$1 status=$2 file=${3:-/dev/null} i
  [ -x "$WORK/bad_printer" ] || build_bad_printer
  : > "$status"
  "$WORK/bad_printer" "$mode" "$status" "$file" > /dev/null 2>> "$status.err" &
  SOCKET_PIDS+=($!)
  SOCKET_TARGET=
  for ((i = 0; i < 200; i++)); do
    SOCKET_TARGET=$(sed -n 's/^at //p' "$status")
    [ -n "$SOCKET_TARGET" ] && return 0
    kill -0 "${SOCKET_PIDS[-1]}" 2>/dev/null || break
    sleep 0.05
  done
  fail "the $mode printer did not listen: $(cat "$status" "$status.err" 2>/dev/null)"
}

build_bad_printer() {
  cat > "$WORK/bad_printer.c" <<'CODE'
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static int status;
static volatile sig_atomic_t go;
static void on_usr1(int s) { (void)s; go = 1; }
static void say(const char *line) {
  if (write(status, line, strlen(line)) < 0) exit(1);
}
static void die(const char *what) { perror(what); exit(1); }

int main(int argc, char **argv) {
  if (argc < 4) return 2;
  const char *mode = argv[1];
  status = open(argv[2], O_WRONLY | O_APPEND);
  if (status < 0) die(argv[2]);
  signal(SIGUSR1, on_usr1);
  char line[128];
  struct sockaddr_in a = {0};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (strcmp(mode, "resolver") == 0) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    a.sin_port = htons(53);
    int x;
    for (x = 20; x < 250; x++) {
      a.sin_addr.s_addr = htonl(0x7f000000u | (unsigned)x);
      if (bind(fd, (struct sockaddr *)&a, sizeof a) == 0) break;
    }
    if (x == 250) die("bind 127.0.0.X:53");
    snprintf(line, sizeof line, "at 127.0.0.%d\n", x);
    say(line);
    for (;;) {
      char q[512];
      if (recv(fd, q, sizeof q, 0) > 0) say("query\n");
    }
  }
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int small = 4096;
  if (strcmp(mode, "silent") == 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  if (bind(fd, (struct sockaddr *)&a, sizeof a) != 0 || listen(fd, 0) != 0 ||
      getsockname(fd, (struct sockaddr *)&a, &len) != 0)
    die("listen");
  if (strcmp(mode, "drops") == 0) {
    int filler = socket(AF_INET, SOCK_STREAM, 0);  // fills the queue, never accepted
    if (connect(filler, (struct sockaddr *)&a, sizeof a) != 0) die("connect");
  }
  snprintf(line, sizeof line, "at 127.0.0.1:%d\n", ntohs(a.sin_port));
  say(line);
  if (strcmp(mode, "drops") == 0)
    for (;;) pause();
  int conn = accept(fd, NULL, NULL);
  if (conn < 0) die("accept");
  say("accepted\n");
  char buf[65536];
  ssize_t n;
  if (strcmp(mode, "silent") == 0) {
    while (!go) pause();
    long total = 0;
    while ((n = read(conn, buf, sizeof buf)) > 0) total += n;
    snprintf(line, sizeof line, "read %ld %s\n", total, n < 0 && errno == ECONNRESET ? "reset" : "eof");
    say(line);
    return 0;
  }
  int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) die(argv[3]);
  while ((n = read(conn, buf, sizeof buf)) > 0)
    if (write(out, buf, (size_t)n) != n) die("write");
  say("eof\n");
  for (;;) pause();
}
CODE
  cc -O1 -o "$WORK/bad_printer" "$WORK/bad_printer.c" || fail "the bad printer does not build"
}

# A program of the suite held by a printer, and its end.

# program_keys: the keys of start_program, a FIFO this test holds open, so
# that they never end (the end of the input is a Ctrl-Break of its own).
program_keys() {
  mkfifo "$WORK/keys"
  exec 3<> "$WORK/keys"
}

# start_program PROGRAM KEYS LPT1 LPT2: PROGRAM in $WORK/c with these
# printers and the log $WORK/zorva.log, headless, in the background
# (PROGRAM_PID), started through PROGRAM_WRAPPER (words before it) if set;
# KEYS "yes" is a key per label for ever, else the keys go first.
start_program() {
  local program=$1 keys=$2
  printf 'C:    c\nLPT1  %s\nLPT2  %s\nLOG   zorva.log\n' "$3" "$4" > "$WORK/dosdrives.conf"
  rm -f "$WORK/zorva.log"
  local run=("${PROGRAM_WRAPPER[@]+"${PROGRAM_WRAPPER[@]}"}" env DOS_CONSOLE=headless DOSDRIVES=../dosdrives.conf "./$program")
  if [ "$keys" = yes ]; then
    yes | (cd "$WORK/c" && exec "${run[@]}" > "$WORK/stdout" 2> "$WORK/stderr") &
  else
    # shellcheck disable=SC2059 # the keys are a printf format: \r
    printf "$keys" >&3
    (cd "$WORK/c" && exec "${run[@]}" < "$WORK/keys" > "$WORK/stdout" 2> "$WORK/stderr") &
  fi
  PROGRAM_PID=$!
}

# ended: the program has exited (a zombie until it is waited for).
ended() { [ "$(cut -d' ' -f3 "/proc/$PROGRAM_PID/stat" 2>/dev/null || echo Z)" = Z ]; }

# until_so WHAT COMMAND...: until COMMAND succeeds (30 s at most), the
# program still running.
until_so() {
  local what=$1 i
  shift
  for ((i = 0; i < 600; i++)); do
    "$@" && return 0
    ended && fail "$what: the program ended first ($(cat "$WORK/stderr"); job $(stat -c %s "$WORK/job" 2>/dev/null))"
    sleep 0.05
  done
  fail "$what: timed out"
}

# await_end: the program's end (20 s at most), its exit code in rc.
# shellcheck disable=SC2034 # rc is the test's
await_end() {
  local i
  for ((i = 0; i < 2000; i++)); do
    ended && break
    sleep 0.01
  done
  ended || kill -KILL "$PROGRAM_PID"
  rc=0
  wait "$PROGRAM_PID" || rc=$?
}

# interrupt: SIGINT, then the program's end: exit code in rc, the
# milliseconds from the signal to the end in took.
# shellcheck disable=SC2034 # took is the test's
interrupt() {
  local t0
  t0=$(date +%s%N)
  kill -INT "$PROGRAM_PID"
  await_end
  took=$((($(date +%s%N) - t0) / 1000000))
}

# The log without its time stamps and process ids.
log_lines() { sed -E 's/^[0-9-]+ [0-9:]+ [A-Z0-9.]+\[[0-9]+\]: //' "$WORK/zorva.log"; }
