/*
 * Brings a ledger's tables up to the version this program knows and refuses to work with any
 * other. The migrations are lists of SQL statements, and the count of lists is the latest version.
 * Migrate applies them one per write transaction, raising the stored version in the same
 * transaction as the tables it describes. RequireSchema is the gate before other work: it lets the
 * latest version pass, may create a schema where there is none, and otherwise throws a message
 * saying which command helps.
 */
#include "ledger/schema.h"

#include <string>
#include <vector>

namespace ledger {
namespace {

// Migration n is entry n-1. Never change one that has shipped: add the next.
const std::vector<std::vector<std::string>> kMigrations = {
    {
        "CREATE TABLE schema_version (version INTEGER NOT NULL)",
        // One run: a start of ZORVA (or DRUCKEN, KALIBRO) with the programs it started.
        "CREATE TABLE runs (id {id}, uuid TEXT NOT NULL UNIQUE, program TEXT, edition INTEGER, "
        "version TEXT, site TEXT, host TEXT, operator TEXT, uid INTEGER, pid INTEGER, "
        "started TEXT, ended TEXT, status TEXT NOT NULL, exit_code INTEGER, end_detail TEXT, "
        "customer TEXT, customer_lines TEXT, journal TEXT, ingested TEXT NOT NULL)",
        "CREATE INDEX runs_customer ON runs (customer)",
        "CREATE INDEX runs_started ON runs (started)",
        // File contents by their hash: "which deliveries held this file" is
        // one look-up in files_sha256.
        "CREATE TABLE contents (sha256 TEXT PRIMARY KEY, sha1 TEXT NOT NULL, size BIGINT NOT NULL)",
        "CREATE TABLE diskettes (id {id}, run_id BIGINT NOT NULL REFERENCES runs (id), "
        "seq INTEGER NOT NULL, drive TEXT, grp TEXT, number INTEGER, total INTEGER, kind TEXT, "
        "format INTEGER, path TEXT, inode BIGINT, media_count BIGINT, serial TEXT, label TEXT, "
        "size BIGINT, sha256 TEXT)",
        "CREATE INDEX diskettes_run ON diskettes (run_id)",
        "CREATE INDEX diskettes_sha256 ON diskettes (sha256)",
        "CREATE TABLE files (id {id}, diskette_id BIGINT NOT NULL REFERENCES diskettes (id), "
        "run_id BIGINT NOT NULL REFERENCES runs (id), dir TEXT NOT NULL, name TEXT NOT NULL, "
        "attr INTEGER, size BIGINT, dos_date INTEGER, dos_time INTEGER, "
        "sha256 TEXT NOT NULL REFERENCES contents (sha256), source TEXT, written TEXT, "
        "prog TEXT)",
        "CREATE INDEX files_sha256 ON files (sha256, diskette_id)",
        "CREATE INDEX files_diskette ON files (diskette_id)",
        "CREATE INDEX files_run ON files (run_id)",
        "CREATE INDEX files_name ON files (name)",
        "CREATE TABLE modules (id {id}, run_id BIGINT NOT NULL REFERENCES runs (id), grp TEXT, "
        "module TEXT, dos_dir TEXT, host_dir TEXT)",
        "CREATE INDEX modules_run ON modules (run_id)",
        "CREATE TABLE children (id {id}, run_id BIGINT NOT NULL REFERENCES runs (id), "
        "prog TEXT, command TEXT, args TEXT, cwd TEXT, host_path TEXT, started TEXT, "
        "exit_code INTEGER, signal INTEGER, error INTEGER)",
        "CREATE INDEX children_run ON children (run_id)",
        "CREATE TABLE printouts (id {id}, run_id BIGINT NOT NULL REFERENCES runs (id), "
        "prog TEXT, printer TEXT, kind TEXT, target TEXT, job TEXT, pdf TEXT, bytes BIGINT, "
        "sha256 TEXT, t TEXT)",
        "CREATE INDEX printouts_run ON printouts (run_id)",
        "CREATE TABLE positions (id {id}, run_id BIGINT NOT NULL REFERENCES runs (id), "
        "prog TEXT, lines TEXT, t TEXT)",
        "CREATE TABLE verifications (id {id}, t TEXT NOT NULL, path TEXT, kind TEXT, "
        "sha256 TEXT, result TEXT NOT NULL, diskette_id BIGINT REFERENCES diskettes (id), "
        "run_id BIGINT REFERENCES runs (id), details TEXT, host TEXT, operator TEXT)",
        "INSERT INTO schema_version (version) VALUES (0)",
    },
};

// Puts the database's own key type in place of each {id}: with SQLite, "id {id}" becomes "id
// INTEGER PRIMARY KEY". The search starts from the front again after each replacement, so idType
// must not contain {id} itself or the loop would not end.
std::string WithId(std::string sql, const std::string& idType) {
  for (std::size_t at; (at = sql.find("{id}")) != std::string::npos;) sql.replace(at, 4, idType);
  return sql;
}

}  // namespace

int LatestSchema() { return static_cast<int>(kMigrations.size()); }

// The table is looked for first, because selecting from a missing schema_version would fail
// instead of giving 0.
int SchemaVersion(Database& db) {
  if (!db.HasTable("schema_version")) return 0;
  Result r = db.Query("SELECT MAX(version) FROM schema_version");
  return r.rows.empty() ? 0 : static_cast<int>(Int(r.rows[0][0]));
}

// Loops until a pass finds nothing left to do. On a new ledger with one migration, the first pass
// applies it and counts 1, the second sees version 1 and returns 1. A failure in a later migration
// leaves the earlier passes in place, so the next call goes on from there.
int Migrate(Database& db) {
  int applied = 0;
  for (;;) {
    bool done = false;
    InWriteTransaction(db, [&] {
      // Looked at inside the transaction: another migrate may have run meanwhile.
      int have = SchemaVersion(db);
      // A newer schema may have tables and columns this program does not know, so nothing is
      // applied to it.
      if (have > LatestSchema())
        throw DbError("the ledger's schema is version " + std::to_string(have) +
                      ", newer than this zorva-ledger knows (" + std::to_string(LatestSchema()) +
                      "): use a newer zorva-ledger");
      // Also reached when another process applied the last migration first; that work is then not
      // counted here.
      if (have == LatestSchema()) {
        done = true;
        return;
      }
      // With version have, entry have is the next migration: at version 0, entry 0 runs and the
      // version becomes 1. The first migration inserts the row holding 0, which gives the UPDATE
      // below a row to change.
      for (const std::string& sql : kMigrations[have]) db.Query(WithId(sql, db.IdType()));
      db.Query("UPDATE schema_version SET version = $1", {have + 1});
    });
    if (done) return applied;
    // Counted only once the transaction has returned without throwing.
    ++applied;
  }
}

// Only a ledger with no schema at all is set up here. An older one is never upgraded on the side,
// even with create set: the operator is told to run migrate.
void RequireSchema(Database& db, bool create) {
  int have = SchemaVersion(db);
  // The usual case ends here after reading only, without a write transaction.
  if (have == LatestSchema()) return;
  if (have == 0 && create) {
    // The version read above may be out of date by now, but Migrate reads it again inside its
    // transaction.
    Migrate(db);
    return;
  }
  if (have == 0)
    throw DbError("the ledger " + db.Where() + " has no schema yet: run zorva-ledger init");
  if (have < LatestSchema())
    throw DbError("the ledger's schema is version " + std::to_string(have) +
                  ", this zorva-ledger " + "needs " + std::to_string(LatestSchema()) +
                  ": run zorva-ledger migrate");
  throw DbError("the ledger's schema is version " + std::to_string(have) +
                ", newer than this zorva-ledger knows (" + std::to_string(LatestSchema()) +
                "): use a newer zorva-ledger");
}

}  // namespace ledger
