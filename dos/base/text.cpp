/*
 * Converts text between code page 437 and UTF-8, one character at a time by way of its Unicode
 * code point. The way from UTF-8 drops what has no byte in the code page.
 */
#include "dos/text.h"

namespace dos {

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char ch : cp437) AppendUtf8(out, Cp437ToUnicode(static_cast<std::uint8_t>(ch)));
  return out;
}

std::string FromUtf8(std::string_view utf8) {
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = 0;
    // The loop moves on only through i, which DecodeUtf8 advances; an undecodable place adds
    // nothing.
    if (!DecodeUtf8(utf8, i, cp)) continue;
    int b = UnicodeToCp437(cp);
    if (b >= 0) out += static_cast<char>(b);
  }
  return out;
}

}  // namespace dos
