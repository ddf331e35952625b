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

# loop_attach FILE [-r]: prints the loop device now holding FILE. The node
# is one of its own above the ones losetup -f hands out (made when missing),
# so that no other test takes it while a diskette is being changed.
loop_attach() {
  local n
  for n in $(seq 64 127); do
    if losetup ${2:+"$2"} "/dev/loop$n" "$1" 2>/dev/null; then
      LOOP_DEVICES+=("/dev/loop$n")
      echo "/dev/loop$n"
      return
    fi
  done
  fail "no free loop device for $1"
}

# loop_swap DEV FILE [-r]: the diskette in DEV is changed for FILE. The node
# must be free (no program holding it open), as a drive is between uses.
loop_swap() {
  losetup -d "$1" || fail "losetup cannot detach $1"
  local tries=0
  # The detach may take a moment to complete.
  until losetup ${3:+"$3"} "$1" "$2" 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -lt 50 ] || fail "losetup cannot attach $2 to $1"
    sleep 0.1
  done
}

# loop_empty DEV: the diskette taken out; the node stays.
loop_empty() { losetup -d "$1" || fail "losetup cannot detach $1"; }

# blank_diskette FILE [KB]: a backing file of zeros (an unformatted diskette).
blank_diskette() { rm -f "$1"; truncate -s $(( ${2:-1440} * 1024 )) "$1"; }

# fat_diskette FILE [KB]: a freshly formatted one (mkfs.fat).
fat_diskette() { rm -f "$1"; mkfs.fat -C "$1" "${2:-1440}" >/dev/null; }
