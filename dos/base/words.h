// Inside the layer: a line split into words at blanks, the one way for the
// drive map, printer commands and program arguments (no shell anywhere).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dos::detail {

struct Word {
  std::string text;
  std::size_t start = 0;  // where it begins in the line (at its quote)
};

// Splits line at runs of the characters in blanks. With quotes, "..." is a
// word with the blanks inside it; false when a quote is not closed.
[[nodiscard]] inline bool SplitWords(std::string_view line, std::string_view blanks, bool quotes,
                                     std::vector<Word>& out) {
  auto blank = [&](char c) { return blanks.find(c) != std::string_view::npos; };
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i >= line.size()) break;
    Word w{{}, i};
    if (quotes && line[i] == '"') {
      std::size_t end = line.find('"', i + 1);
      if (end == std::string_view::npos) return false;
      w.text = line.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      std::size_t j = i;
      while (j < line.size() && !blank(line[j])) ++j;
      w.text = line.substr(i, j - i);
      i = j;
    }
    out.push_back(std::move(w));
  }
  return true;
}

// The words of line without quotes, as text.
inline std::vector<std::string> SplitAtBlanks(std::string_view line, std::string_view blanks) {
  std::vector<Word> words;
  (void)SplitWords(line, blanks, false, words);  // without quotes nothing can fail
  std::vector<std::string> out;
  for (Word& w : words) out.push_back(std::move(w.text));
  return out;
}

}  // namespace dos::detail
