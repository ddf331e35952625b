# Shared by the ledger's shell tests (after e2e.bash): the command, a site
# with a journal directory, the fixture journals with what only the test can
# know filled in (the images' hashes, this host's name), diskette images made
# with mkfs.fat and mtools, and a throw-away PostgreSQL cluster.

LEDGER="$BUILD_DIR/ledger/zorva-ledger"
LEDGER_FIXTURES="$SOURCE_ROOT/tests/ledger/fixtures"
[ -x "$LEDGER" ] || fail "no $LEDGER: build the suite first"
export MTOOLS_SKIP_CHECK=1

# make_site DIR: a site whose drive map names the journal directory ledger/.
make_site() {
  mkdir -p "$1/c" "$1/ledger"
  printf 'C:    c\nLEDGER ledger\n' > "$1/dosdrives.conf"
}

# The fixture files with the stamp the journals give them (2027-01-02 10:00 UTC).
stamped_files() {
  mkdir -p "$WORK/files"
  cp -r "$LEDGER_FIXTURES/files/." "$WORK/files/"
  find "$WORK/files" -type f -exec touch -d '2027-01-02 10:00:00 UTC' {} +
}

# make_image FILE SERIAL [MTOOLS-PATH:DOS-PATH ...]: a fresh 1.44 MB FAT12 image.
make_image() {
  local img=$1 serial=$2 spec
  shift 2
  mkfs.fat -C -i "$serial" "$img" 1440 >/dev/null || fail "mkfs.fat $img"
  local dir
  for spec in "$@"; do
    dir=$(dirname "${spec#*:}")
    [ "$dir" = / ] || mmd -i "$img" "::$dir" 2>/dev/null || true
  done
  for spec in "$@"; do
    mcopy -m -i "$img" "$WORK/files/${spec%%:*}" "::${spec#*:}" || fail "mcopy $spec"
  done
}

# The two diskettes of the fixture delivery.
make_delivery_images() {
  stamped_files
  make_image "$WORK/disk1.img" 1A2B3C4D LIESMICH.TXT:/LIESMICH.TXT PROG.EXE:/PROG.EXE \
    SUB/HILFE.TXT:/SUB/HILFE.TXT
  make_image "$WORK/disk2.img" 5E6F7081 DATEN.DAT:/DATEN.DAT
}

# put_journal FIXTURE JOURNAL-DIR: the fixture as a journal of that directory.
put_journal() {
  local uuid d1="" d2=""
  [ ! -f "$WORK/disk1.img" ] || d1=$(sha256sum < "$WORK/disk1.img" | cut -c1-64)
  [ ! -f "$WORK/disk2.img" ] || d2=$(sha256sum < "$WORK/disk2.img" | cut -c1-64)
  uuid=$(head -c 200 "$LEDGER_FIXTURES/$1" | sed -n 's/^{"v":1,"run":"\([0-9a-f-]*\)".*/\1/p')
  sed -e "s/@DISK1_SHA256@/$d1/" -e "s/@DISK2_SHA256@/$d2/" -e "s/@HOST@/$(hostname)/" \
    "$LEDGER_FIXTURES/$1" > "$2/$uuid.ndjson"
  # The torn fixtures end without a line end; sed keeps that.
}

# expect_exit CODE COMMAND...: runs COMMAND, its output in $WORK/out and $WORK/err.
expect_exit() {
  local want=$1 rc=0
  shift
  "$@" > "$WORK/out" 2> "$WORK/err" || rc=$?
  [ "$rc" = "$want" ] || {
    cat "$WORK/out" "$WORK/err" >&2
    fail "$* ended with $rc, not $want"
  }
}

# --- PostgreSQL --------------------------------------------------------------
# pg_start: a cluster of this test's own, as the postgres user, its socket in
# a directory of its own and no TCP port; PG_CONN connects to it. pg_stop in
# the test's EXIT trap stops it and removes it.
PG_DIR=""
pg_start() {
  local bin
  if [ "$(id -u)" != 0 ]; then
    echo "SKIP: a throw-away PostgreSQL cluster needs root (initdb and pg_ctl as postgres)" >&2
    exit 77
  fi
  bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
  [ -x "$bin/initdb" ] || fail "no PostgreSQL server (initdb): run ./run-tests to install it"
  id postgres >/dev/null 2>&1 || fail "no postgres account"
  PG_DIR=$(mktemp -d /tmp/zorva-pg.XXXXXX)
  chown postgres "$PG_DIR"
  runuser -u postgres -- "$bin/initdb" -D "$PG_DIR/data" -A trust -U postgres >/dev/null ||
    fail "initdb"
  runuser -u postgres -- "$bin/pg_ctl" -D "$PG_DIR/data" -l "$PG_DIR/log" -w \
    -o "-c listen_addresses='' -c unix_socket_directories=$PG_DIR -c fsync=off" start >/dev/null ||
    { cat "$PG_DIR/log" >&2; fail "pg_ctl start"; }
  PG_BIN=$bin
  # shellcheck disable=SC2034 # for the tests that source this
  PG_CONN="host=$PG_DIR user=postgres dbname=postgres"
}
pg_stop() {
  [ -n "$PG_DIR" ] || return 0
  runuser -u postgres -- "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$PG_DIR"
  PG_DIR=""
}

# make_journals DIR N TAG: N journals of the fixture delivery in DIR, each a
# run of its own (UUIDs ...-TAG<n>), all with the same files, as one module
# delivered to many customers.
make_journals() {
  local n uuid
  for n in $(seq "$2"); do
    uuid=$(printf '3f2a8c4e-1b7d-4c9a-9e2f-%s%08d' "$3" "$n")
    sed -e "s/3f2a8c4e-1b7d-4c9a-9e2f-5a6b7c8d9e01/$uuid/" -e "s/\"4711\"/\"$3$n\"/g" \
      -e 's/@DISK[12]_SHA256@//' "$LEDGER_FIXTURES/delivery.ndjson" > "$1/$uuid.ndjson"
  done
}
