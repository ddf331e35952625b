// Fuzzing target for the printer-stream layout: any bytes give forms whose
// text stands on the paper, and the layout never reads past its input.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "escp/layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  escp::LayoutOptions options;
  options.max_pages = 1000;
  auto layout = escp::LayOut(std::span<const std::uint8_t>(data, size), options);
  std::size_t characters = 0;
  for (const auto& page : layout.pages) {
    if (page.height <= 0) std::abort();
    for (const auto& run : page.runs) {
      if (run.text.empty() || run.x < 0 || run.x >= layout.paper_width || run.y < 0 ||
          run.y >= page.height || run.y % escp::kLineSpacing != 0)
        std::abort();
      characters += run.text.size();
    }
  }
  if (characters > size || layout.pages.size() > options.max_pages) std::abort();
  return 0;
}
