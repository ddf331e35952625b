#!/usr/bin/env bash
# swap-diskette on diskette image drives: the image taken out goes to the
# shelf, a freshly formatted one of the drive's format takes its place; an
# empty diskette stays; a drive without format= keeps its image's size.

set -euo pipefail
# shellcheck source=tests/e2e/lib/e2e.bash
source "$(dirname "$0")/lib/e2e.bash"
export MTOOLS_SKIP_CHECK=1

site="$WORK/site"
mkdir -p "$site/c"
cp "$SOURCE_ROOT/site/swap-diskette" "$site/"
printf 'C: c\nA: a.img format=720\nB: disks/b.img\n' > "$site/dosdrives.conf"
mkdir "$site/disks"
clean() { fsck.fat -n "$1" > "$WORK/fsck.log" 2>&1 || { cat "$WORK/fsck.log" >&2; fail "$1 is not clean"; }; }

# No diskette in A: yet: a fresh one goes in, nothing onto the shelf.
"$site/swap-diskette" A > "$WORK/out1" || fail "swap-diskette A failed without an image"
[ "$(stat -c %s "$site/a.img")" = 737280 ] || fail "a.img is no 720 KB diskette"
clean "$site/a.img"
[ ! -e "$site/shelf/A-1.img" ] || fail "nothing was to be shelved"
# An empty diskette stays where it is.
serial=$(minfo -i "$site/a.img" :: | grep 'serial number')
"$site/swap-diskette" a > "$WORK/out2"
grep -q "holds an empty diskette" "$WORK/out2" || fail "an empty diskette was taken out: $(cat "$WORK/out2")"
[ "$(minfo -i "$site/a.img" :: | grep 'serial number')" = "$serial" ] || fail "the empty diskette was replaced"
# A diskette with files goes onto the shelf, listed; the next number each time.
for n in 1 2; do
  echo "file $n" > "$WORK/F$n.TXT"
  mcopy -i "$site/a.img" "$WORK/F$n.TXT" ::
  "$site/swap-diskette" A: > "$WORK/out3"
  grep -q "shelf/A-$n.img" "$WORK/out3" || fail "no shelf/A-$n.img in: $(cat "$WORK/out3")"
  grep -q "^F$n       TXT" "$WORK/out3" || fail "the listing does not show F$n.TXT: $(cat "$WORK/out3")"
  [ "$(mtype -i "$site/shelf/A-$n.img" "::F$n.TXT")" = "file $n" ] || fail "shelf/A-$n.img lost its file"
  [ -z "$(mdir -b -i "$site/a.img" ::)" ] || fail "the new diskette in A: is not empty"
  clean "$site/a.img"
done
# Without format=: a new diskette of the old one's size.
mkfs.fat -C "$site/disks/b.img" 360 > /dev/null
mcopy -i "$site/disks/b.img" "$WORK/F1.TXT" ::
"$site/swap-diskette" B > "$WORK/out4" || fail "swap-diskette B failed"
[ -f "$site/shelf/B-1.img" ] || fail "no shelf/B-1.img"
[ "$(stat -c %s "$site/disks/b.img")" = 368640 ] || fail "b.img is no 360 KB diskette"
clean "$site/disks/b.img"
test_pass "swap-diskette on images"
