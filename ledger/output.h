// Listings in the three forms every listing command gives: an aligned
// table for people, JSON (an array of objects) and CSV (RFC 4180) for
// programs.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "ledger/database.h"

namespace ledger {

enum class Format { Table, Json, Csv };

struct Listing {
  std::vector<std::string> columns;
  std::vector<bool> numeric;  // per column: a JSON number
  std::vector<Row> rows;
};

Listing FromResult(const Result& r, const std::vector<bool>& numeric);
void Print(std::FILE* out, const Listing& l, Format f);
std::string CsvField(const std::string& s);

}  // namespace ledger
