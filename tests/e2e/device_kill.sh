#!/usr/bin/env bash
# ZORVA killed (SIGKILL) in the middle of a copy onto a diskette drive, a
# loop device: the steps of every file (data and both FATs, one fdatasync,
# then the directory entry) leave at worst lost clusters, never an
# entry on free clusters, a short chain or clusters in two files.

set -euo pipefail
# shellcheck source=tests/e2e/lib/e2e.bash
source "$(dirname "$0")/lib/e2e.bash"
# shellcheck source=tests/e2e/lib/loop.bash
source "$(dirname "$0")/lib/loop.bash"
# shellcheck source=tests/e2e/lib/headless.bash
source "$(dirname "$0")/lib/headless.bash"
loop_require

headless_site 1
for i in $(seq 100 299); do head -c $((2500 + (i * 37) % 3000)) /dev/urandom > "$LIB/M01/F$i.DAT"; done
headless_keys "$WORK/keys" 1
blank_diskette "$WORK/disk.img"
loop_attach dev "$WORK/disk.img"
headless_map "$dev device fixed format=1440"

kills=0
for round in $(seq 0 7); do
  blank_diskette "$WORK/next.img"
  loop_swap "$dev" "$WORK/next.img"
  (cd "$PROG" && exec env DOS_CONSOLE=headless DOSDRIVES="$SITE/dosdrives.conf" ./ZORVA.EXE \
    < "$WORK/keys" > /dev/null 2>&1) &
  pid=$!
  # The drive formats the blank diskette as the copy begins; the kill comes
  # once a few files are on it (more each round), read from the backing
  # file, so that it lands in the copy however loaded the machine is.
  want=$((1 + round * 20))
  for _ in $(seq 2000); do
    if [ "$(head -c 1 "$WORK/next.img" | od -An -tx1 | tr -d ' ')" = eb ]; then
      have=$(MTOOLS_SKIP_CHECK=1 mdir -b -i "$WORK/next.img" :: 2> /dev/null | wc -l || true)
      [ "$have" -ge "$want" ] && break
    fi
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.005
  done
  kill -9 "$pid" 2> /dev/null || true
  wait "$pid" 2> /dev/null || true
  fsck_harmless "$dev" || fail "round $round: fsck.fat finds more than lost clusters"
  n=$(MTOOLS_SKIP_CHECK=1 mdir -b -i "$dev" :: 2> /dev/null | wc -l)
  [ "$n" -gt 0 ] && [ "$n" -lt 200 ] && kills=$((kills + 1))
done
[ "$kills" -ge 3 ] || fail "only $kills of 8 rounds were killed in the middle of the copy"
test_pass "killed in the middle of copies onto a diskette drive: at worst lost clusters ($kills of 8 in the copy)"
