// A run read from its journal, recorded in the ledger in one write
// transaction: all of it or nothing, once per run UUID.
#pragma once

#include <cstdint>

#include "ledger/database.h"
#include "ledger/journal.h"

namespace ledger {

// The run's id; 0 when the ledger has that run already (nothing changes).
std::int64_t StoreRun(Database& db, const JRun& run, const std::string& journal);
// The id of a run recorded under this UUID, 0 when none.
std::int64_t RunByUuid(Database& db, const std::string& uuid);

}  // namespace ledger
