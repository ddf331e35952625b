/*
 * Turns a query result into a listing and prints it in one of three forms. FromResult pairs the
 * result's columns and rows with per-column numeric flags, and Print then picks JSON, CSV or the
 * aligned table by format. Each form walks the cells by column index, so each row must have at
 * least as many cells as there are columns.
 */
#include "ledger/output.h"

#include <nlohmann/json.hpp>

namespace ledger {
namespace {

// Columns of the table by characters, not bytes (names and customers are UTF-8).
std::size_t Width(const std::string& s) {
  std::size_t n = 0;
  // UTF-8 continuation bytes (10xxxxxx) are not counted: "Müller" is 7 bytes but 6 characters
  // wide.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

Listing FromResult(const Result& r, const std::vector<bool>& numeric) {
  Listing l;
  l.columns = r.columns;
  l.numeric = numeric;
  // Missing flags become false and surplus ones are cut, so Print can index numeric by any column.
  l.numeric.resize(l.columns.size(), false);
  l.rows = r.rows;
  return l;
}

std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    // A quote inside a quoted field is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

void Print(std::FILE* out, const Listing& l, Format f) {
  if (f == Format::Json) {
    nlohmann::json arr = nlohmann::json::array();
    for (auto& row : l.rows) {
      nlohmann::json o = nlohmann::json::object();
      for (std::size_t c = 0; c < l.columns.size(); ++c) {
        // NULL stays null in JSON. A numeric column must hold integer text, since std::stoll
        // throws on anything it cannot read.
        if (!row[c]) o[l.columns[c]] = nullptr;
        else if (l.numeric[c]) o[l.columns[c]] = std::stoll(*row[c]);
        else o[l.columns[c]] = *row[c];
      }
      arr.push_back(o);
    }
    // Bytes that are not valid UTF-8 are replaced; the default handler would throw and lose the
    // whole listing.
    std::fprintf(out, "%s\n",
                 arr.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return;
  }
  if (f == Format::Csv) {
    for (std::size_t c = 0; c < l.columns.size(); ++c)
      std::fprintf(out, "%s%s", c ? "," : "", CsvField(l.columns[c]).c_str());
    std::fputs("\r\n", out);
    for (auto& row : l.rows) {
      for (std::size_t c = 0; c < l.columns.size(); ++c)
        std::fprintf(out, "%s%s", c ? "," : "", CsvField(Str(row[c])).c_str());
      std::fputs("\r\n", out);
    }
    return;
  }
  std::vector<std::size_t> w(l.columns.size());
  for (std::size_t c = 0; c < l.columns.size(); ++c) w[c] = Width(l.columns[c]);
  for (auto& row : l.rows)
    for (std::size_t c = 0; c < l.columns.size(); ++c) w[c] = std::max(w[c], Width(Str(row[c])));
  auto line = [&](auto cell) {
    std::string s;
    for (std::size_t c = 0; c < l.columns.size(); ++c) {
      std::string v = cell(c);
      bool last = c + 1 == l.columns.size();
      std::string pad(w[c] - Width(v), ' ');
      // Numbers are padded on the left, text on the right.
      s += l.numeric[c] ? pad + v : v + (last ? "" : pad);
      if (!last) s += "  ";
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    std::fprintf(out, "%s\n", s.c_str());
  };
  line([&](std::size_t c) { return l.columns[c]; });
  for (auto& row : l.rows) line([&](std::size_t c) { return Str(row[c]); });
}

}  // namespace ledger
