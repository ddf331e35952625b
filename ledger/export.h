// One delivery as a standard file manifest: SPDX 2.3 or CycloneDX 1.5 in
// JSON, every file of every diskette with its hashes.
#pragma once

#include <cstdint>
#include <string>

#include "ledger/database.h"

namespace ledger {

std::string ExportSpdx(Database& db, std::int64_t run);
std::string ExportCycloneDx(Database& db, std::int64_t run);

}  // namespace ledger
