// A diskette checked against the ledger: first the whole medium's hash
// (an exact match names its delivery), else every file's hash votes for the
// recorded diskette that holds most of them, and each file is reported as
// ok, changed, missing, extra or time-differs, one line each.
#pragma once

#include <cstdio>
#include <string>

#include "ledger/database.h"
#include "ledger/medium.h"

namespace ledger {

struct Verdict {
  int exitCode = 2;    // 0 match, 1 differences, 2 no recorded diskette matches
  std::string result;  // "match", "differences", "unknown"
  std::int64_t diskette = 0, run = 0;
  std::string details;  // JSON array of {status, file}
};

Verdict Verify(Database& db, const std::string& path, const MediumRead& m, std::FILE* out);
// Keeps the verdict in the ledger (verifications).
void RecordVerdict(Database& db, const std::string& path, const MediumRead& m, const Verdict& v);
// "run 12 (2f1c...), customer 4711 Name, group 1, Diskette 1 von 2"
std::string DescribeDiskette(Database& db, std::int64_t diskette);

}  // namespace ledger
