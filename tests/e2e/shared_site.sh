#!/usr/bin/env bash
# A site shared by an operators' group: what root and the operators run is
# root's (no operator of the group, nor one outside it, can change, replace,
# rename or remove it); a link an operator planted in a site of the older,
# all group-writable layout is refused by install-site and leaves what it
# points to as it was; swap-diskette makes what the next operator can write;
# check-site --user looks with the account's own PATH, and as root on a
# group site checks as the group.
set -euo pipefail
# shellcheck source=tests/e2e/lib/e2e.bash
source "$(dirname "$0")/lib/e2e.bash"

[ "$(id -u)" = 0 ] || { echo "shared_site: skipped, needs root for its accounts"; exit 77; }
for tool in useradd userdel groupadd groupdel setpriv; do
  command -v "$tool" > /dev/null || { echo "shared_site: skipped, no $tool"; exit 77; }
done

# Throw-away accounts: a and b in the group, x outside it.
p="zs$$"
grp="${p}g"
op_a="${p}a" op_b="${p}b" op_x="${p}x"
cleanup() {
  local u
  for u in "$op_a" "$op_b" "$op_x"; do userdel "$u" 2> /dev/null || true; done
  groupdel "$grp" 2> /dev/null || true
  e2e_cleanup
}
trap cleanup EXIT
groupadd "$grp"
mkdir -p "$WORK/home-b"
useradd -M -N -d /nonexistent -s /bin/sh -G "$grp" "$op_a"
useradd -M -N -d "$WORK/home-b" -s /bin/sh -G "$grp" "$op_b"
useradd -M -N -d /nonexistent -s /bin/sh "$op_x"
# as ACCOUNT COMMAND...: runs COMMAND as that account with its groups.
as() {
  local u=$1
  shift
  setpriv --reuid="$u" --regid="$(id -g "$u")" --init-groups --reset-env env PATH=/usr/bin:/bin "$@"
}
chmod 755 "$WORK"
site="$WORK/site"
install() { "$SOURCE_ROOT/install-site" "$@" --programs "$BUILD_DIR"; }
install "$site" --group "$grp" > "$WORK/install.log" 2>&1 || fail "install-site --group: $(cat "$WORK/install.log")"
grep -q "^  the group's, which the programs write:" "$WORK/install.log" ||
  fail "install-site does not say what is the group's: $(cat "$WORK/install.log")"

# --- The layout: root's part, and the group's work data --------------------
while read -r path want; do
  got=$(stat -c '%U:%G %a' "$site/$path")
  [ "$got" = "root:$grp $want" ] || fail "$path: $got, not root:$grp $want"
done <<'LAYOUT'
. 2755
.edition 644
.group 644
dosdrives.conf 644
start-zorva 755
start-kalibro 755
swap-diskette 755
show-printout 755
write-diskette 755
check-site 755
escp-render 755
c 2755
c/MODULE 2755
c/MODULE/BEISPIEL 2755
c/MODULE/BEISPIEL/LIESMICH.TXT 644
c/ZORVA 3775
c/ZORVA/ZORVA.EXE 755
c/ZORVA/DRUCKEN.EXE 755
c/ZORVA/KALIBRO.EXE 755
c/ZORVA/ZORVA.INI 644
c/ZORVA/ZV1 2775
c/ZORVA/ZV2 2775
a 2775
b 2775
shelf 2775
lock 3775
printer 2755
printer/LPT1 2775
printer/LPT2 2775
zorva.log 664
LAYOUT
grep -qx 'umask 002   # new files stay writable for the group '"$grp" "$site/start-zorva" ||
  fail "start-zorva sets no umask"

# --- No operator changes what root runs ------------------------------------
# Every attempt of every account is made; one that works is printed.
root_files=(.edition .group dosdrives.conf start-zorva start-kalibro swap-diskette show-printout
  write-diskette check-site escp-render c/ZORVA/ZORVA.EXE c/ZORVA/DRUCKEN.EXE c/ZORVA/KALIBRO.EXE
  c/ZORVA/ZORVA.INI c/MODULE/BEISPIEL/LIESMICH.TXT)
root_dirs=(c c/MODULE c/MODULE/BEISPIEL c/ZORVA c/ZORVA/ZV1 c/ZORVA/ZV2 a b shelf lock printer
  printer/LPT1 printer/LPT2)
cp -a "$site" "$WORK/before"
cat > "$WORK/tamper" <<'TAMPER'
#!/bin/bash
# tamper SITE FILES... -- DIRS...: tries to change each; prints what worked.
cd "$1" && shift
files=() dirs=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do files+=("$1"); shift; done
shift
dirs=("$@")
printf 'planted\n' > /tmp/.tamper-$$
for f in "${files[@]}"; do
  { printf 'x' >> "$f"; } 2> /dev/null && echo "appended to $f"
  { : > "$f"; } 2> /dev/null && echo "truncated $f"
  chmod 777 "$f" 2> /dev/null && echo "chmod $f"
  cp /tmp/.tamper-$$ "$f.new" 2> /dev/null && mv -f "$f.new" "$f" 2> /dev/null && echo "replaced $f"
  rm -f "$f.new" 2> /dev/null
  ln -sf /tmp/.tamper-$$ "$f" 2> /dev/null && echo "linked $f"
  mv -f "$f" "$f.gone" 2> /dev/null && echo "renamed $f"
  rm -f "$f" 2> /dev/null && [ ! -e "$f" ] && echo "removed $f"
done
for d in "${dirs[@]}"; do
  chmod 777 "$d" 2> /dev/null && echo "chmod $d"
  mv "$d" "$d.gone" 2> /dev/null && echo "renamed $d"
  ln -s /tmp "$d.link" 2> /dev/null && mv -T -f "$d.link" "$d" 2> /dev/null && echo "replaced $d"
  rm -f "$d.link" 2> /dev/null
done
rm -f /tmp/.tamper-$$
TAMPER
chmod 755 "$WORK/tamper"
for u in "$op_a" "$op_b" "$op_x"; do
  out=$(as "$u" "$WORK/tamper" "$site" "${root_files[@]}" -- "${root_dirs[@]}")
  [ -z "$out" ] || fail "$u changed the site: $out"
done
diff -r --no-dereference "$WORK/before" "$site" > "$WORK/diff" || fail "the site changed: $(cat "$WORK/diff")"
for f in "${root_files[@]}" "${root_dirs[@]}"; do
  [ "$(stat -c '%U %a' "$site/$f")" = "$(stat -c '%U %a' "$WORK/before/$f")" ] || fail "$f changed its owner or mode"
done

# An operator's delivery, then another's: the hand-over files in the sticky
# program directory are the first one's, and the second rewrites them but
# may not remove them.
printf '#!/bin/sh\nexit 0\n' > "$site/c/ZORVA/DRUCKEN.EXE"   # no printing here
printf '\r%.0s' {1..17} > "$WORK/keys"
printf 'J+\033\r\r' >> "$WORK/keys"
as "$op_a" env DOS_CONSOLE=headless "$site/start-zorva" < "$WORK/keys" > "$WORK/run-a.out" 2>&1 ||
  fail "$op_a's delivery: $(cat "$WORK/run-a.out")"
[ "$(stat -c '%U %G %a' "$site/c/ZORVA/ZORVA.KUN")" = "$op_a $grp 664" ] ||
  fail "ZORVA.KUN: $(stat -c '%U %G %a' "$site/c/ZORVA/ZORVA.KUN")"
out=$(as "$op_b" rm -f "$site/c/ZORVA/ZORVA.KUN" 2>&1 || true)
[ -f "$site/c/ZORVA/ZORVA.KUN" ] || fail "$op_b removed $op_a's ZORVA.KUN: $out"
rm -f "$site/b"/*
as "$op_b" env DOS_CONSOLE=headless "$site/start-zorva" < "$WORK/keys" > "$WORK/run-b.out" 2>&1 ||
  fail "$op_b's delivery after $op_a's: $(cat "$WORK/run-b.out")"
[ "$(grep -c 'end, exit code 0' "$site/zorva.log")" = 2 ] || fail "the log lacks a run: $(cat "$site/zorva.log")"

# --- install-site follows no planted link ----------------------------------
# A site of the older layout (all group-writable) where an operator planted
# a link, or put a file of its own; install-site, run again by root, refuses
# and what the link points to stays as it was (or is not made).
mkdir -m 700 "$WORK/root-only"
printf 'root secret\nline two\n' > "$WORK/root-only/secret"
cp "$WORK/root-only/secret" "$WORK/secret.expected"
while read -r name target why; do
  s="$WORK/old-$name"
  install "$s" --group "$grp" > /dev/null 2>&1 || fail "install-site for the $name case"
  chmod -R g+rwX "$s"
  chmod -t "$s/c/ZORVA"
  if [ "$target" = own ]; then
    as "$op_a" sh -c 'rm -f "$1" && printf "#!/bin/sh\nid\n" > "$1" && chmod 775 "$1"' - "$s/$name"
  else
    as "$op_a" sh -c 'rm -f "$1" && ln -s "$2" "$1"' - "$s/$name" "$WORK/root-only/$target"
  fi
  if install "$s" > "$WORK/refused.out" 2>&1; then
    fail "install-site wrote over the planted $name: $(cat "$WORK/refused.out")"
  fi
  grep -qF "install-site: $s/$name $why" "$WORK/refused.out" ||
    fail "install-site on the planted $name says: $(cat "$WORK/refused.out")"
  ! grep -q secret "$WORK/refused.out" || fail "install-site showed the root-only file: $(cat "$WORK/refused.out")"
  cmp -s "$WORK/root-only/secret" "$WORK/secret.expected" || fail "the planted $name changed the root-only file"
  [ "$(stat -c %a "$WORK/root-only/secret")" = 644 ] || fail "the planted $name changed the root-only file's mode"
  [ "$(ls "$WORK/root-only")" = secret ] || fail "the planted $name made a file: $(ls "$WORK/root-only")"
done <<'LINKS'
.edition secret is a symbolic link, which install-site neither follows nor replaces
.group secret is a symbolic link, which install-site neither follows nor replaces
start-kalibro secret is a symbolic link, which install-site neither follows nor replaces
zorva.log new.log is a symbolic link, which install-site neither follows nor replaces
dosdrives.conf new.conf is a symbolic link, which install-site neither follows nor replaces
c/ZORVA/ZORVA.INI secret is a symbolic link, which install-site neither follows nor replaces
check-site own belongs to
LINKS
# Once root took the stranger away, the site is laid out as it should be.
s="$WORK/old-check-site"
rm "$s/check-site"
install "$s" > "$WORK/again.out" 2>&1 || fail "install-site after the fix: $(cat "$WORK/again.out")"
bad=$(find "$s" -perm -g+w ! -path "$s/c/ZORVA" ! -path "$s/c/ZORVA/ZV?" ! -path "$s/[ab]" ! -path "$s/shelf" \
  ! -path "$s/lock" ! -path "$s/ledger" ! -path "$s/printer/LPT?" ! -path "$s/zorva.log" -printf '%p %M\n')
[ -z "$bad" ] || fail "install-site left group-writable: $bad"

# --- swap-diskette started with umask 022 ----------------------------------
# What it makes the next operator can write: a new image, a shelf directory.
s="$WORK/images"
install "$s" --group "$grp" --diskettes images > /dev/null 2>&1 || fail "install-site --diskettes images"
as "$op_a" sh -c 'umask 022; exec "$1" A' - "$s/swap-diskette" > "$WORK/swap.out" 2>&1 ||
  fail "swap-diskette as $op_a: $(cat "$WORK/swap.out")"
[ "$(stat -c '%U %G %a' "$s/diskettes/a.img")" = "$op_a $grp 664" ] ||
  fail "the new image: $(stat -c '%U %G %a' "$s/diskettes/a.img")"
as "$op_b" sh -c ': >> "$1"' - "$s/diskettes/a.img" || fail "$op_b cannot write $op_a's new diskette"
# start-zorva: the group's umask whatever the operator's, and --wait asks
# the program to wait for the site's lock.
printf '#!/bin/sh\necho "wait=${ZORVA_LOCK_WAIT:-} umask=$(umask)"\n' > "$s/c/ZORVA/ZORVA.EXE"
for call in "--wait:wait=1 umask=0002" ":wait= umask=0002"; do
  got=$(as "$op_a" sh -c 'umask 022; exec "$1" ${2:+"$2"}' - "$s/start-zorva" "${call%%:*}")
  [ "$got" = "${call#*:}" ] || fail "start-zorva ${call%%:*}: $got"
done
printf 'Lizenz\r\n' > "$site/a/LIZENZ.TXT"
as "$op_a" sh -c 'umask 022; exec "$1" A' - "$site/swap-diskette" > "$WORK/swap.out" 2>&1 ||
  fail "swap-diskette as $op_a: $(cat "$WORK/swap.out")"
[ "$(stat -c '%U %G %a' "$site/shelf/A-1")" = "$op_a $grp 2775" ] ||
  fail "the shelf: $(stat -c '%U %G %a' "$site/shelf/A-1")"

# --- check-site: the account's own PATH, and root checks as the group ------
# A printer command that lies in sbin: b's login shell adds sbin to its PATH
# (its profile), a's does not, root's has it.
cat > "$site/dosdrives.conf" <<'MAP'
C:    c
A:    a            capacity=1457664
B:    b            capacity=1213952
LPT1  |mkfs.fat
LPT2  printer/LPT2
LOG   zorva.log
MAP
printf 'PATH="$PATH:/usr/sbin"\n' > "$WORK/home-b/.profile"
chown "$op_b" "$WORK/home-b/.profile"
"$site/check-site" --user "$op_a" > "$WORK/check-a.out" || true
grep -q "^✗ LPT1 |mkfs.fat: mkfs.fat is not on PATH (" "$WORK/check-a.out" &&
  ! grep -q "not on PATH ([^)]*sbin" "$WORK/check-a.out" ||
  fail "check-site --user $op_a takes another PATH: $(cat "$WORK/check-a.out")"
"$site/check-site" --user "$op_b" > "$WORK/check-b.out" || true
grep -qx "✓ LPT1 |mkfs.fat: found as /usr/sbin/mkfs.fat" "$WORK/check-b.out" ||
  fail "check-site --user $op_b ignores its login PATH: $(cat "$WORK/check-b.out")"
# Outside the group: the fix is to put the account into it.
"$site/check-site" --user "$op_x" > "$WORK/check-x.out" || true
grep -qxF "✗ ZORVA.INI line 45 names A: as a diskette drive, but $site/a is not writable for $op_x; give $op_x access: adduser $op_x $grp, the site's group (effective at the next login)" "$WORK/check-x.out" ||
  fail "check-site --user $op_x: $(cat "$WORK/check-x.out")"
# Root checks what the group may do: a ZV1 the group cannot write fails,
# with the fix that works; root's own rights do not hide it.
chmod g-w "$site/c/ZORVA/ZV1"
if "$site/check-site" > "$WORK/check-root.out"; then fail "root's check passes a ZV1 the group cannot write"; fi
grep -qx "✓ checked as the group $grp, what its operators may do: root may do anything" "$WORK/check-root.out" ||
  fail "root's check does not say it checks as the group: $(cat "$WORK/check-root.out")"
grep -qxF "✗ $site/c/ZORVA/ZV1: not writable for the group $grp; give the group $grp access (now owner root:$grp, mode drwxr-sr-x): zorva-install-site $site, which remembers the group $grp" "$WORK/check-root.out" ||
  fail "root's check on ZV1: $(cat "$WORK/check-root.out")"
! grep -q 'give root\| in GROUP' "$WORK/check-root.out" || fail "root's check names a wrong fix: $(cat "$WORK/check-root.out")"
cp "$WORK/before/dosdrives.conf" "$site/dosdrives.conf"
"$SOURCE_ROOT/install-site" "$site" --programs "$BUILD_DIR" > /dev/null 2>&1
"$site/check-site" > "$WORK/check-root.out" || fail "the check after the fix: $(cat "$WORK/check-root.out")"

test_pass "shared_site: operators cannot change what root runs, and root follows no planted link"
