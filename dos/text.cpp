/*
 * Converts text between CP437 and UTF-8, with a Unicode code point as the step between. FromUtf8
 * leaves out characters that have no CP437 byte, so its result can be shorter than the text it was
 * given.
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
    // The code point is split into 4, 6 and 6 bits, which holds values up to 0xFFFF: U+2500
    // becomes E2 94 80.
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
    auto c = static_cast<unsigned char>(utf8[i]);
    char32_t cp = 0;
    int extra = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else {
      ++i;  // a stray continuation byte
      continue;
    }
    ++i;
    // A sequence cut off by the end of the text yields nothing: only its lead byte has been passed
    // here, and the continuation bytes left over are then skipped as strays.
    bool ok = i + extra <= utf8.size();
    for (int k = 0; ok && k < extra; ++k, ++i) {
      auto cc = static_cast<unsigned char>(utf8[i]);
      if ((cc & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) continue;
    int b = UnicodeToCp437(cp);
    if (b >= 0) out += static_cast<char>(b);
  }
  return out;
}

}  // namespace dos
