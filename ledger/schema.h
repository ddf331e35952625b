// The ledger's schema: numbered migrations, the same SQL on both databases
// (the one word they differ in, the generated key's type, is {id}), and the
// schema_version table that says how far a ledger is.
#pragma once

#include "ledger/database.h"

namespace ledger {

int LatestSchema();
// The ledger's version: 0 when it has no schema yet.
int SchemaVersion(Database& db);
// Applies every migration the ledger lacks; returns how many.
int Migrate(Database& db);
// Throws DbError unless the schema is the latest; a ledger without one is
// given it when create is set (the first ingest of a new site).
void RequireSchema(Database& db, bool create);

}  // namespace ledger
