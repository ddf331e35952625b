// The ledger's database: one small interface over SQLite (a file in the
// site) and PostgreSQL (several workstations), so that the same SQL text
// runs on both. Parameters are always bound ($1, $2 ... in the text), never
// spliced into it. Values come back as text (NULL as nullopt); the schema
// keeps times as ISO 8601 UTC text, which both order alike.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ledger {

// A failure of the database, in its own words. retryable: a deadlock, a
// serialization failure or a busy SQLite file; the whole transaction may
// be tried again.
class DbError : public std::runtime_error {
 public:
  DbError(const std::string& what, bool retryable = false)
      : std::runtime_error(what), retryable_(retryable) {}
  bool Retryable() const { return retryable_; }

 private:
  bool retryable_;
};

// A bound parameter: NULL, an integer or a text.
struct Param {
  enum class Kind { Null, Int, Text } kind = Kind::Null;
  std::int64_t i = 0;
  std::string s;
  Param() = default;
  Param(std::nullptr_t) {}
  Param(int v) : kind(Kind::Int), i(v) {}
  Param(long v) : kind(Kind::Int), i(v) {}
  Param(long long v) : kind(Kind::Int), i(v) {}
  Param(unsigned v) : kind(Kind::Int), i(v) {}
  Param(std::string v) : kind(Kind::Text), s(std::move(v)) {}
  Param(const char* v) : kind(Kind::Text), s(v) {}
  template <typename T>
  Param(const std::optional<T>& v) {
    if (v) *this = Param(*v);
  }
};

using Cell = std::optional<std::string>;
using Row = std::vector<Cell>;

struct Result {
  std::vector<std::string> columns;
  std::vector<Row> rows;
};

class Database {
 public:
  virtual ~Database() = default;
  virtual std::string Kind() const = 0;  // "sqlite" or "postgresql"
  // Where it is, in host words (a file, or a connection without secrets).
  virtual std::string Where() const = 0;
  virtual Result Query(const std::string& sql, const std::vector<Param>& params = {}) = 0;
  // A write transaction: BEGIN IMMEDIATE on SQLite, so that a second writer
  // waits for the whole transaction instead of failing in its middle.
  virtual void BeginWrite() = 0;
  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  // The column type of a generated key, the one word the two dialects
  // differ in for our schema.
  virtual std::string IdType() const = 0;
  virtual bool HasTable(const std::string& name) = 0;
  // For check: the database's own integrity check ("" when sound).
  virtual std::string IntegrityProblems() = 0;
};

// "postgresql://..." , "postgres://..." or a libpq keyword string
// ("service=NAME", "host=... dbname=..."): PostgreSQL; anything else is the
// path of an SQLite file. A connection string that carries a password is
// refused (passwords come from .pgpass or peer authentication).
// readOnly: looks only, and changes no file (for the site check).
std::unique_ptr<Database> OpenDatabase(const std::string& target, bool create,
                                       bool readOnly = false);
bool IsPostgres(const std::string& target);
// "" when the connection string is acceptable, else why not.
std::string RefusePassword(const std::string& target);

std::unique_ptr<Database> OpenSqlite(const std::string& path, bool create, bool readOnly = false);
std::unique_ptr<Database> OpenPostgres(const std::string& conninfo);

// Runs fn in a write transaction, again when the database says the
// transaction may be retried.
template <typename Fn>
void InWriteTransaction(Database& db, Fn fn) {
  for (int attempt = 1;; ++attempt) {
    try {
      db.BeginWrite();
      fn();
      db.Commit();
      return;
    } catch (const DbError& e) {
      try {
        db.Rollback();
      } catch (const DbError&) {
      }
      if (!e.Retryable() || attempt >= 20) throw;
    } catch (...) {
      try {
        db.Rollback();
      } catch (const DbError&) {
      }
      throw;
    }
  }
}

inline std::int64_t Int(const Cell& c, std::int64_t dflt = 0) { return c ? std::stoll(*c) : dflt; }
inline std::string Str(const Cell& c) { return c ? *c : std::string(); }

}  // namespace ledger
