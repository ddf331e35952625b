# Network printers on this host for the end-to-end tests: socat listeners
# that keep the bytes of one connection (one print job) in a file.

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
    if grep -q 'accepting connection' "${SOCKET_LOGS[n]}" 2>/dev/null; then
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
