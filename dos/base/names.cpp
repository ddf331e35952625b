// DOS name rules.

#include "dos/base/names.h"

#include <cstring>

#include "dos/text.h"

namespace dos::detail {
namespace {

// The lower and upper case pairs of code page 437 beyond ASCII.
constexpr unsigned char kCasePairs[][2] = {
    {0x84, 0x8E}, {0x94, 0x99}, {0x81, 0x9A}, {0x86, 0x8F},
    {0x82, 0x90}, {0x91, 0x92}, {0xA4, 0xA5},
};

}  // namespace

// The table is searched by unsigned value, because a plain char may be negative from 0x80 on and
// would then equal no entry.
char UpperChar(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
  for (const auto& p : kCasePairs)
    if (c == p[0]) return static_cast<char>(p[1]);
  return ch;
}

char LowerChar(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
  for (const auto& p : kCasePairs)
    if (c == p[1]) return static_cast<char>(p[0]);
  return ch;
}

std::string UpperDos(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = UpperChar(c);
  return r;
}

std::string LowerDos(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = LowerChar(c);
  return r;
}

bool ForbiddenInName(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return true;
  // The dot is not in this list; callers that split a name at its dot deal with it themselves.
  return c != 0 && std::strchr("\"*+,/:;<=>?[\\]| ", c) != nullptr;
}

// A pattern takes the wildcards, and DEL has always passed there.
bool ForbiddenInPattern(unsigned char c) {
  return c != '*' && c != '?' && c != 0x7F && ForbiddenInName(c);
}

// "readme.txt" gives "README.TXT", and "abc." gives "ABC", as an empty extension drops its dot.
std::string Canonical83(std::string_view comp) {
  if (comp.empty() || comp == "." || comp == "..") return {};
  std::size_t dot = comp.find('.');
  // Without a dot the position is npos, and substr then takes the whole name as the base.
  std::string_view base = comp.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : comp.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return {};
  if (ext.find('.') != std::string_view::npos) return {};
  for (char c : comp)
    if (c != '.' && ForbiddenInName(static_cast<unsigned char>(c))) return {};
  std::string r = UpperDos(base);
  if (!ext.empty()) {
    r.push_back('.');
    r.append(UpperDos(ext));
  }
  return r;
}

std::string HostToDos(std::string_view host) {
  std::string dos = FromUtf8(host);
  // FromUtf8 leaves out characters the code page lacks, so a loss shows only when the result is
  // converted back and compared.
  if (ToUtf8(dos) != host) return {};
  return dos;
}

// The last dot parts base and extension; other dots, blanks and forbidden characters are skipped
// before the cut to length. "My long file.name.html" gives the base "MYLONG" and the extension
// "HTM".
AliasMaker::Stem AliasMaker::StemOf(std::string_view host) {
  std::string dos = FromUtf8(host);
  std::size_t dot = dos.rfind('.');
  auto keep = [](std::string_view part, std::size_t max) {
    std::string out;
    for (char ch : part) {
      if (out.size() >= max) break;
      if (ch == '.' || ForbiddenInName(static_cast<unsigned char>(ch))) continue;
      out += UpperChar(ch);
    }
    return out;
  };
  Stem s;
  // A dot at the very start begins no extension: ".profile" gives the base "PROFIL" alone.
  if (dot != std::string::npos && dot > 0) {
    s.base = keep(std::string_view(dos).substr(0, dot), 6);
    s.ext = keep(std::string_view(dos).substr(dot + 1), 3);
  } else {
    s.base = keep(dos, 6);
  }
  // Numbered needs at least one character before the "~", even when nothing of the host name could
  // be kept.
  if (s.base.empty()) s.base.assign(1, '_');  // assign(char): GCC 12 -O3 warns falsely on = "_"
  return s;
}

std::string AliasMaker::Numbered(const Stem& s, int n) {
  std::string num = std::to_string(n);
  // Base, "~" and number together stay within 8 characters: "MYLONG" with 12 becomes "MYLON~12".
  // Make stops below 1000000, so a number has at most six digits and one character of the base
  // remains.
  std::string name = s.base.substr(0, std::min(s.base.size(), 7 - num.size()));
  name.push_back('~');
  name.append(num);
  if (!s.ext.empty()) {
    name.push_back('.');
    name.append(s.ext);
  }
  return name;
}

void ToFcb(std::string_view s, char fcb[11], bool pattern) {
  std::memset(fcb, ' ', 11);
  std::size_t dot = s.find('.');
  std::string_view base = s.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  auto fill = [&](std::string_view part, char* out, std::size_t width) {
    std::size_t k = 0;
    for (char c : part) {
      if (k >= width) break;
      // What follows the "*" in the same part is ignored, since the rest is filled already.
      if (pattern && c == '*') {
        while (k < width) out[k++] = '?';
        break;
      }
      out[k++] = c;
    }
  };
  fill(base, fcb, 8);
  fill(ext, fcb + 8, 3);
}

bool MatchesFcb(const char pat[11], std::string_view name) {
  char n[11];
  ToFcb(name, n, false);
  // A "?" also matches the padding blank, so the pattern "A?" finds the name "A". Letters are
  // compared by exact byte, so both sides must come in the same case.
  for (int k = 0; k < 11; ++k)
    if (pat[k] != '?' && pat[k] != n[k]) return false;
  return true;
}

int DeviceNumber(std::string_view comp) {
  std::string up = UpperDos(comp);
  // Only one colon is taken off, and the rest must match in full: "prn:" gives 1, "LPT1.TXT" gives
  // 0.
  if (!up.empty() && up.back() == ':') up.pop_back();
  if (up == "LPT1" || up == "PRN") return 1;
  if (up == "LPT2") return 2;
  return 0;
}

}  // namespace dos::detail
