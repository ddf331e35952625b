#!/usr/bin/env bash
# Several workstations, one module library: two sites whose drive maps name
# one library (drive L:, a read-only bind mount), delivering at the same
# time, each onto its own diskette drive and printers. Each delivery is byte
# for byte that of a run alone, and the library is as it was.
set -euo pipefail
# A mount namespace of its own: the read-only mount goes with the test,
# however it ends.
if [ -z "${TWO_SITES_NS:-}" ]; then
  unshare --mount --propagation private true 2> /dev/null ||
    { echo "two_sites: skipped, no mount namespace (unshare --mount)"; exit 77; }
  exec unshare --mount --propagation private env TWO_SITES_NS=1 bash "$0" "$@"
fi
# shellcheck source=tests/e2e/lib/e2e.bash
source "$(dirname "$0")/lib/e2e.bash"
# shellcheck source=tests/e2e/lib/site_delivery.bash
source "$(dirname "$0")/lib/site_delivery.bash"

library="$WORK/library"
fill_library "$library/MODULE"
trap 'umount "$library" 2> /dev/null || true; e2e_cleanup' EXIT
mount --bind "$library" "$library" && mount -o remount,bind,ro "$library" ||
  fail "no read-only bind mount of the library"
if touch "$library/MODULE/written" 2> /dev/null; then fail "the library is writable"; fi
(cd "$library" && find . -printf '%p %s %T@ %m\n' -type f -exec md5sum {} + | sort) > "$WORK/library.before"

delivery_keys "$WORK/keys"
for s in one two; do
  make_site "$WORK/$s" "$library"
  rm -f "$WORK/$s.keys"
  mkfifo "$WORK/$s.keys"
done
# Both wait at their first box, with their keys held here, then get them at
# once.
exec 7<> "$WORK/one.keys" 8<> "$WORK/two.keys"
DATE_BEFORE=$(date +%-d.%-m.%Y)
start_delivery "$WORK/one" "$WORK/one.keys" 8>&-
start_delivery "$WORK/two" "$WORK/two.keys" 8>&-
cat "$WORK/keys" >&7 &
cat "$WORK/keys" >&8
wait $!
exec 7>&- 8>&-
for s in one two; do
  rc=$(wait_delivery "$WORK/$s")
  [ "$rc" = 0 ] || fail "site $s: exit code $rc: $(cat "$WORK/$s.err")"
  [ ! -s "$WORK/$s.err" ] || fail "site $s said: $(cat "$WORK/$s.err")"
done
DATE_AFTER=$(date +%-d.%-m.%Y)
for s in one two; do check_delivery "$WORK/$s" 1; done
(cd "$library" && find . -printf '%p %s %T@ %m\n' -type f -exec md5sum {} + | sort) > "$WORK/library.after"
cmp -s "$WORK/library.before" "$WORK/library.after" || fail "the library changed"

test_pass "two_sites: two sites on one read-only library deliver at the same time, each as alone"
