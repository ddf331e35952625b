// The SQLite side of the ledger's database: WAL, a busy timeout, BEGIN
// IMMEDIATE for writes, statements kept prepared by their text.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "ledger/database.h"

namespace ledger {
namespace {

class Sqlite final : public Database {
 public:
  Sqlite(const std::string& path, bool create, bool readOnly) : path_(path) {
    struct stat st {};
    if (!create && stat(path.c_str(), &st) != 0)
      throw DbError("cannot open the ledger " + path + ": " + std::strerror(errno) +
                    " (make one with: zorva-ledger init)");
    // A new ledger is as writable as the umask lets it be (SQLite would
    // make it 0644), so that every operator of a shared site records into
    // it; its WAL and index files take its mode.
    if (create && !readOnly && stat(path.c_str(), &st) != 0 && errno == ENOENT) {
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd >= 0) close(fd);
    }
    // In a group-writable journal directory a link could have been planted
    // by another account: never followed.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW |
                (create ? SQLITE_OPEN_CREATE : 0);
    // Looking only: immutable, so that not even the WAL's index file is made.
    std::string name = path;
    if (readOnly) {
      flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW;
      name = "file:";
      for (unsigned char c : path) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        name += std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' ? std::string(1, c)
                                                                                : hex;
      }
      name += "?immutable=1";
    }
    try {
      int rc = sqlite3_open_v2(name.c_str(), &db_, flags, nullptr);
      if (rc != SQLITE_OK) Fail("cannot open the ledger " + path);
      sqlite3_extended_result_codes(db_, 1);
      sqlite3_busy_timeout(db_, 30000);
      if (readOnly) {
        // A file that is no SQLite database fails at its first read.
        Query("SELECT COUNT(*) FROM sqlite_master", {});
        return;
      }
      // A file that is no SQLite database fails here, before anything is written.
      // Switching a new file to WAL takes it whole for a moment, without the
      // busy handler: a second opener at that moment tries again.
      for (int tries = 0;; ++tries) {
        try {
          Exec("PRAGMA journal_mode=WAL");
          break;
        } catch (const DbError& e) {
          if (!e.Retryable() || tries > 3000) throw;
          usleep(10000);
        }
      }
      Exec("PRAGMA foreign_keys=ON");
      Exec("PRAGMA synchronous=NORMAL");
    } catch (...) {
      sqlite3_close_v2(db_);
      throw;
    }
  }
  ~Sqlite() override {
    for (auto& [sql, st] : cache_) sqlite3_finalize(st);
    sqlite3_close_v2(db_);
  }

  std::string Kind() const override { return "sqlite"; }
  std::string Where() const override { return path_; }
  std::string IdType() const override { return "INTEGER PRIMARY KEY"; }

  Result Query(const std::string& sql, const std::vector<Param>& params) override {
    sqlite3_stmt* st = Prepare(sql);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    for (std::size_t n = 0; n < params.size(); ++n) {
      char name[24];
      std::snprintf(name, sizeof name, "$%zu", n + 1);
      int idx = sqlite3_bind_parameter_index(st, name);
      if (idx == 0) continue;
      const Param& p = params[n];
      int rc = p.kind == Param::Kind::Null ? sqlite3_bind_null(st, idx)
               : p.kind == Param::Kind::Int
                   ? sqlite3_bind_int64(st, idx, p.i)
                   : sqlite3_bind_text(st, idx, p.s.data(), static_cast<int>(p.s.size()),
                                       SQLITE_TRANSIENT);
      if (rc != SQLITE_OK) Fail("cannot bind a parameter");
    }
    Result r;
    int cols = sqlite3_column_count(st);
    for (int c = 0; c < cols; ++c) r.columns.emplace_back(sqlite3_column_name(st, c));
    for (;;) {
      int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        sqlite3_reset(st);
        Fail("the ledger " + path_);
      }
      Row row;
      row.reserve(cols);
      for (int c = 0; c < cols; ++c) {
        if (sqlite3_column_type(st, c) == SQLITE_NULL) {
          row.emplace_back(std::nullopt);
        } else {
          const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
          row.emplace_back(std::string(t, sqlite3_column_bytes(st, c)));
        }
      }
      r.rows.push_back(std::move(row));
    }
    sqlite3_reset(st);
    return r;
  }

  void BeginWrite() override { Exec("BEGIN IMMEDIATE"); }
  void Begin() override { Exec("BEGIN"); }
  void Commit() override { Exec("COMMIT"); }
  void Rollback() override {
    if (!sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
  }

  bool HasTable(const std::string& name) override {
    return !Query("SELECT name FROM sqlite_master WHERE type = 'table' AND name = $1", {name})
                .rows.empty();
  }

  std::string IntegrityProblems() override {
    Result r = Query("PRAGMA integrity_check", {});
    std::string out;
    for (auto& row : r.rows)
      if (Str(row[0]) != "ok") out += (out.empty() ? "" : "; ") + Str(row[0]);
    Result fk = Query("PRAGMA foreign_key_check", {});
    if (!fk.rows.empty())
      out += (out.empty() ? "" : "; ") + std::to_string(fk.rows.size()) + " broken references";
    return out;
  }

 private:
  sqlite3_stmt* Prepare(const std::string& sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end()) return it->second;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) !=
        SQLITE_OK)
      Fail("the ledger " + path_);
    cache_.emplace(sql, st);
    return st;
  }

  void Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err != nullptr ? err : sqlite3_errmsg(db_);
      sqlite3_free(err);
      int code = sqlite3_errcode(db_);
      throw DbError("the ledger " + path_ + ": " + msg, Busy(code));
    }
  }

  static bool Busy(int code) {
    return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
  }

  [[noreturn]] void Fail(const std::string& what) {
    int code = db_ != nullptr ? sqlite3_errcode(db_) : SQLITE_CANTOPEN;
    std::string msg = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    throw DbError(what + ": " + msg, Busy(code));
  }

  std::string path_;
  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> cache_;
};

}  // namespace

std::unique_ptr<Database> OpenSqlite(const std::string& path, bool create, bool readOnly) {
  return std::make_unique<Sqlite>(path, create, readOnly);
}

}  // namespace ledger
