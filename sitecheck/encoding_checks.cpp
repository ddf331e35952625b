// Text encodings: ZORVA.INI is code page 437 and the drive map host text
// (UTF-8). A file saved in the other one shows only its symptoms (a setting
// cut in the wrong column, a path that is not there), so the check names
// the encoding itself. Nothing is said of a file that is as it should be.

#include <fstream>
#include <iterator>
#include <string>

#include "dos/drives.h"
#include "dos/site_tools.h"
#include "sitecheck/site_check.h"

namespace sitecheck {
namespace {

bool ReadWhole(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Line n of text (from 1), without its line end and trailing blanks.
std::string LineOf(const std::string& text, std::size_t n) {
  std::size_t from = 0;
  for (std::size_t k = 1; k < n && from != std::string::npos; ++k) {
    from = text.find('\n', from);
    if (from != std::string::npos) ++from;
  }
  if (from == std::string::npos) return {};
  std::string line = text.substr(from, text.find('\n', from) - from);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

}  // namespace

void CheckEncodings(Report& r) {
  std::string text;
  std::string ini = dos::HostPath("C:\\ZORVA\\ZORVA.INI");
  if (!ini.empty() && ReadWhole(ini, text)) {
    if (std::size_t n = dos::site::Utf8LineIn(text); n != 0)
      r.Bad(ini + " is UTF-8, not code page 437 (line " + std::to_string(n) + ": \"" +
                LineOf(text, n) +
                "\"): a character beyond ASCII takes two or more bytes, and the columns after "
                "it shift",
            "save it as code page 437 (iconv -f UTF-8 -t CP437)");
  }
  const std::string& map = dos::site::DriveMapFile();
  if (!map.empty() && ReadWhole(map, text)) {
    if (std::size_t n = dos::site::NonUtf8LineIn(text, '#'); n != 0)
      r.Bad(map + " is not UTF-8 (line " + std::to_string(n) + ": \"" + LineOf(text, n) +
                "\"): its host paths are looked up as bytes of another code page",
            "save it as UTF-8 (iconv -f CP437 -t UTF-8, or from the code page it was written "
            "in)");
  }
}

}  // namespace sitecheck
