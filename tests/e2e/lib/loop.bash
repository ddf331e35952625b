# Loop devices as diskette drives, for the tests of real diskette drives
# (after e2e.bash): a backing file attached with losetup is a block device of
# the file's size, read-only with -r; a node without a file is a drive with
# no diskette; the same node on another file is a diskette changed. Every
# device set up here is detached when the test ends.
#
# Needs root and the loop driver: without them the test is skipped (exit 77)
# with a message saying why.

LOOP_DEVICES=()

loop_require() {
  local why=""
  if [ "$(id -u)" != 0 ]; then why="loop devices need root"
  elif [ ! -e /dev/loop-control ]; then why="no /dev/loop-control (no loop driver)"
  elif ! command -v losetup >/dev/null; then why="no losetup"
  fi
  if [ -n "$why" ]; then
    echo "SKIP: $why" >&2
    exit 77
  fi
}

# Only a device still on a file of this test is detached: a node let go
# may have been taken by another test meanwhile.
loop_cleanup() {
  local dev back
  for dev in "${LOOP_DEVICES[@]}"; do
    back=$(losetup -n -O BACK-FILE "$dev" 2>/dev/null) || continue
    case "$back" in "$WORK"/*) losetup -d "$dev" 2>/dev/null || true ;; esac
  done
}
trap 'loop_cleanup; e2e_cleanup' EXIT

# Where the node locks lie: a node is this test's own while it holds the
# lock (for its whole run), so that no other test takes it while it is empty
# or being changed; losetup has no way to keep an empty node.
LOOP_LOCKS=/run/lock
[ -d "$LOOP_LOCKS" ] && [ -w "$LOOP_LOCKS" ] || LOOP_LOCKS=/tmp

# loop_attach VAR FILE [-r]: VAR names the loop device now holding FILE, a
# node of its own above the ones losetup -f hands out (made when missing).
loop_attach() {
  local n fd
  for n in $(seq 64 127); do
    exec {fd}> "$LOOP_LOCKS/zorva-loop$n.lock" || continue
    if flock -n "$fd" && losetup ${3:+"$3"} "/dev/loop$n" "$2" 2>/dev/null; then
      LOOP_DEVICES+=("/dev/loop$n")
      printf -v "$1" '%s' "/dev/loop$n"
      return
    fi
    exec {fd}>&-
  done
  fail "no free loop device for $2"
}

# loop_swap DEV FILE [-r]: the diskette in DEV (if any) is changed for FILE.
# A program holding the node open keeps it until it lets go, as a drive is
# between uses.
loop_swap() {
  if losetup "$1" > /dev/null 2>&1; then losetup -d "$1" || fail "losetup cannot detach $1"; fi
  local tries=0
  # The detach may take a moment to complete.
  until losetup ${3:+"$3"} "$1" "$2" 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -lt 50 ] || fail "losetup cannot attach $2 to $1"
    sleep 0.1
  done
}

# loop_empty DEV: the diskette taken out; the node stays.
# A detach while someone still has the node open (udev's probe after an
# attach) completes only when they close it: wait until the node is empty.
loop_empty() {
  losetup -d "$1" || fail "losetup cannot detach $1"
  local tries=0
  while losetup "$1" > /dev/null 2>&1; do
    tries=$((tries + 1))
    [ $tries -lt 50 ] || fail "$1 stays attached after losetup -d"
    sleep 0.1
  done
}

# blank_diskette FILE [KB]: a backing file of zeros (an unformatted diskette).
blank_diskette() { rm -f "$1"; truncate -s $(( ${2:-1440} * 1024 )) "$1"; }

# fat_diskette FILE [KB]: a freshly formatted one (mkfs.fat).
fat_diskette() { rm -f "$1"; mkfs.fat -C "$1" "${2:-1440}" >/dev/null; }
