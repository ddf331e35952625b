// DOS name rules, pure code without system calls: upper and lower case in
// code page 437, the characters DOS forbids, the canonical 8.3 form, the ~N
// aliases of host names that are none, wildcard matching and the device
// names. Every drive kind uses these, so that names behave alike on each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace dos::detail {

// Case in code page 437: ASCII letters and the umlauts and accented letters
// DOS folds.
char UpperChar(char c);
char LowerChar(char c);
std::string UpperDos(std::string_view s);
std::string LowerDos(std::string_view s);

// A character DOS does not take in a name (the blank and the wildcards
// included), and one it does not take in a search pattern.
bool ForbiddenInName(unsigned char c);
bool ForbiddenInPattern(unsigned char c);

// A DOS component as a valid 8.3 name in upper case, or "" when it is none
// (forbidden character, too long, more than one dot, "." or "..").
std::string Canonical83(std::string_view component);

// A host name (UTF-8) as DOS sees it, or "" when it does not convert to code
// page 437 and back unchanged.
std::string HostToDos(std::string_view host);

// Whether a DOS name has the look of an alias (a "~" in it).
inline bool LooksLikeAlias(std::string_view dos) { return dos.find('~') != std::string_view::npos; }

// The ~N aliases of one directory: up to six characters of the name, "~",
// the lowest number whose name is free, up to three characters of the
// extension. Remembers per stem the numbers already found taken, so that many
// names with one prefix do not try every lower number again; only valid
// while no name of the directory is freed.
class AliasMaker {
 public:
  // taken(name) tells whether a DOS name is in use. "" when every number is.
  template <class Taken>
  std::string Make(std::string_view host, const Taken& taken) {
    Stem s = StemOf(host);
    int& next = next_[s.base + '.' + s.ext];
    if (next == 0) next = 1;
    for (; next < kLimit; ++next) {
      std::string name = Numbered(s, next);
      if (!taken(name)) {
        ++next;
        return name;
      }
    }
    return {};
  }

 private:
  static constexpr int kLimit = 1000000;
  struct Stem {
    std::string base, ext;
  };
  static Stem StemOf(std::string_view host);
  static std::string Numbered(const Stem& s, int n);
  std::unordered_map<std::string, int> next_;
};

// A name or pattern in the 11-character form of a directory entry (base
// padded to 8, extension to 3); a "*" in a pattern fills its part with "?".
void ToFcb(std::string_view s, char fcb[11], bool pattern);
// Whether a DOS name matches a pattern in that form ("?" any character).
bool MatchesFcb(const char pattern[11], std::string_view name);

// The printer a component names (LPT1 or PRN: 1, LPT2: 2, any case, with or
// without a colon), or 0.
int DeviceNumber(std::string_view component);

}  // namespace dos::detail
