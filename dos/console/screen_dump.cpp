// The screen dump.

#include "dos/console/screen_dump.h"

#include <cstdio>
#include <cstdlib>

#include "dos/console.h"
#include "dos/text.h"

namespace dos::detail {

std::string ScreenText(int row) {
  std::string s;
  // A character outside ASCII takes several bytes in UTF-8, so a row can be longer than 80 bytes.
  for (int x = 1; x <= kScreenCols; ++x) s += ToUtf8(std::string(1, ScreenCell(x, row).ch));
  return s;
}

std::string ScreenAttrs(int row) {
  static const char* hex = "0123456789ABCDEF";
  std::string s;
  for (int x = 1; x <= kScreenCols; ++x) {
    std::uint8_t a = ScreenCell(x, row).attr;
    // High digit first, background before text: 0x1F gives "1F". The byte is unsigned, so both
    // indexes stay within 0-15.
    s += hex[a >> 4];
    s += hex[a & 15];
  }
  return s;
}

void WriteScreenDump() {
  const char* path = std::getenv("DOS_SCREEN_DUMP");
  // An empty value counts as unset.
  if (path == nullptr || *path == 0) return;
  FILE* f = std::fopen(path, "w");
  // A file that cannot be opened is skipped silently.
  if (f == nullptr) return;
  for (int r = 1; r <= kScreenRows; ++r) std::fprintf(f, "%s\n", ScreenText(r).c_str());
  std::fprintf(f, "--\n");
  for (int r = 1; r <= kScreenRows; ++r) std::fprintf(f, "%s\n", ScreenAttrs(r).c_str());
  std::fclose(f);
}

}  // namespace dos::detail
