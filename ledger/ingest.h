// Journals into the ledger, once per run UUID. A journal whose run has no
// end is taken only when its writer is gone (no process of it alive on
// this host, and the file not growing): it becomes an incomplete run with
// every file it recorded. One still being written waits for a later ingest.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "ledger/database.h"

namespace ledger {

struct IngestCounts {
  int recorded = 0, known = 0, waiting = 0, refused = 0;
};

// Every journal named, or every *.ndjson of dir when none is.
IngestCounts Ingest(Database& db, const std::vector<std::string>& journals, bool quiet,
                    std::FILE* out, std::FILE* err);
// The journals of a directory, sorted.
std::vector<std::string> JournalsIn(const std::string& dir);

}  // namespace ledger
