// Which database a target names, and the refusal of a password in it.

#include "ledger/database.h"

#include <libpq-fe.h>

namespace ledger {

// A scheme counts only at position 0, while an equals sign counts anywhere, so "service=zorva" and
// even a file path like "a=b.db" go to PostgreSQL.
bool IsPostgres(const std::string& target) {
  return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0 ||
         target.find('=') != std::string::npos;
}

std::string RefusePassword(const std::string& target) {
  if (!IsPostgres(target)) return "";
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(target.c_str(), &err);
  if (opts == nullptr) {
    // The message belongs to libpq, so it is copied into why before PQfreemem releases it.
    std::string why = err != nullptr ? err : "it does not parse";
    PQfreemem(err);
    while (!why.empty() && why.back() == '\n') why.pop_back();
    return "the connection string is not valid: " + why;
  }
  std::string why;
  // The option array ends at an entry with a null keyword. A password key with an empty value is
  // not counted as a password.
  for (PQconninfoOption* o = opts; o->keyword != nullptr; ++o)
    if (std::string(o->keyword) == "password" && o->val != nullptr && *o->val != 0)
      why =
          "the connection string carries a password; put it in ~/.pgpass (or use peer "
          "authentication) and leave it out of the string";
  PQconninfoFree(opts);
  return why;
}

std::unique_ptr<Database> OpenDatabase(const std::string& target, bool create, bool readOnly) {
  if (!IsPostgres(target)) return OpenSqlite(target, create, readOnly);
  // Checked before OpenPostgres, so a refused string never reaches a connection attempt.
  std::string why = RefusePassword(target);
  if (!why.empty()) throw DbError(why);
  return OpenPostgres(target);
}

}  // namespace ledger
