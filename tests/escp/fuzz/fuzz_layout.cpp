// Fuzzing target for the printer-stream layout: any bytes give forms whose
// text stands on the paper, no more of it than the stream printed, and the
// layout never reads past its input; fed in pieces, it gives the same pages.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <span>
#include <tuple>

#include "escp/layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  escp::LayoutOptions options;
  options.max_pages = 1000;
  auto layout = escp::LayOut(std::span<const std::uint8_t>(data, size), options);
  std::size_t characters = 0;
  std::set<std::tuple<std::size_t, int, int, bool, char>> marks;
  for (const auto& page : layout.pages) {
    if (page.height <= 0) std::abort();
    for (const auto& run : page.runs) {
      if (run.text.empty() || run.x < 0 || run.x >= layout.paper_width || run.y < 0 ||
          run.y >= page.height || run.y % escp::kLineSpacing != 0)
        std::abort();
      // Blanks may fill the gaps of an overprinted line's layers; every
      // other character stands for a byte of the stream, and never twice in
      // one place.
      for (std::size_t i = 0; i < run.text.size(); ++i) {
        if (run.text[i] == ' ') continue;
        ++characters;
        int x = run.x + static_cast<int>(i) * run.Advance();
        if (!marks.emplace(&page - layout.pages.data(), run.y, x, run.condensed, run.text[i])
                 .second)
          std::abort();
      }
    }
  }
  if (characters > size || layout.pages.size() > options.max_pages) std::abort();

  // Fed in pieces (their size from the first byte), the same pages.
  std::size_t piece = size ? 1 + data[0] % 97 : 1;
  escp::StreamLayout stream(options);
  for (std::size_t at = 0; at < size; at += piece)
    stream.Feed(std::span<const std::uint8_t>(data + at, std::min(piece, size - at)));
  auto pieces = stream.Finish();
  if (pieces.pages.size() != layout.pages.size() || pieces.too_many_pages != layout.too_many_pages)
    std::abort();
  for (std::size_t p = 0; p < layout.pages.size(); ++p) {
    const auto &a = layout.pages[p], &b = pieces.pages[p];
    if (a.height != b.height || a.runs.size() != b.runs.size()) std::abort();
    for (std::size_t r = 0; r < a.runs.size(); ++r)
      if (a.runs[r].x != b.runs[r].x || a.runs[r].y != b.runs[r].y ||
          a.runs[r].condensed != b.runs[r].condensed || a.runs[r].text != b.runs[r].text)
        std::abort();
  }
  return 0;
}
