# Network printers on this host for the end-to-end tests: socat listeners
# that keep the bytes of one connection (one print job) in a file.

SOCKET_PIDS=()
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
  SOCKET_TARGET=
  for ((i = 0; i < 200; i++)); do
    SOCKET_TARGET=$(sed -n 's/.*listening on AF=2 \(127\.0\.0\.1:[0-9]*\).*/\1/p' "$log" || true)
    [ -n "$SOCKET_TARGET" ] && return 0
    sleep 0.05
  done
  fail "socat did not listen: $(cat "$log")"
}

# finish_socket_printers: every listener has its connection's bytes written
# (it ends with the connection); one that got none is ended.
finish_socket_printers() {
  local pid i
  for pid in "${SOCKET_PIDS[@]+"${SOCKET_PIDS[@]}"}"; do
    for ((i = 0; i < 20 && $(kill -0 "$pid" 2>/dev/null && echo 1 || echo 0); i++)); do sleep 0.05; done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  SOCKET_PIDS=()
}
