// The DOS name rules on their own, without a file system: case, 8.3 names,
// forbidden characters, aliases, wildcards and device names.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dos/base/names.h"
#include "dos/text.h"

namespace {

using namespace dos::detail;

TEST(NameRules, CaseFoldsAsciiAndTheUmlautsBothWays) {
  struct Case {
    const char* lower;
    const char* upper;
  } cases[] = {
      {"abc.txt", "ABC.TXT"},
      {"\x84\x94\x81", "\x8E\x99\x9A"},          // ä ö ü
      {"\x86\x82\x91\xA4", "\x8F\x90\x92\xA5"},  // å é æ ñ
      {"1_~-", "1_~-"},
      {"\xE1", "\xE1"},  // ß has no capital in code page 437
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpperDos(c.lower), c.upper) << c.lower;
    EXPECT_EQ(LowerDos(c.upper), c.lower) << c.upper;
  }
}

TEST(NameRules, Canonical83TakesValidNamesOnly) {
  struct Case {
    const char* given;
    const char* canon;
  } cases[] = {
      {"zorva.ini", "ZORVA.INI"},
      {"ABCDEFGH.XYZ", "ABCDEFGH.XYZ"},
      {"noext", "NOEXT"},
      {"DATA.", "DATA"},
      {"M\x84RZ.TXT", "M\x8ERZ.TXT"},
      {"LIEFER~1.DAT", "LIEFER~1.DAT"},
      {"ABCDEFGHI.TXT", ""},  // base too long
      {"A.TXTX", ""},         // extension too long
      {"A.B.C", ""},
      {".TXT", ""},
      {".", ""},
      {"..", ""},
      {"", ""},
      {"A B.TXT", ""},
      {"A*.TXT", ""},
      {"A?.TXT", ""},
      {"A+B", ""},
      {"A;B", ""},
      {"A\x7F", ""},
      {"A\x1F", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Canonical83(c.given), c.canon) << c.given;
}

TEST(NameRules, PatternsTakeWildcardsButNotTheOtherForbiddenCharacters) {
  for (unsigned char c : std::string("*?\x7F"
                                     "ABC~-_!#$%&'()@^`{}")) {
    EXPECT_FALSE(ForbiddenInPattern(c)) << int(c);
  }
  for (unsigned char c : std::string("\"+,/:;<=>[\\]| \x01\x1F")) {
    EXPECT_TRUE(ForbiddenInPattern(c)) << int(c);
    EXPECT_TRUE(ForbiddenInName(c)) << int(c);
  }
  EXPECT_TRUE(ForbiddenInName('*'));
  EXPECT_TRUE(ForbiddenInName('?'));
  EXPECT_TRUE(ForbiddenInName(0x7F));
}

TEST(NameRules, WildcardsMatchAsDosDoes) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.*", "ZORVA.INI", true},     {"*.*", "NOEXT", true},
      {"*", "NOEXT", true},           {"*", "ZORVA.INI", false},
      {"*.INI", "ZORVA.INI", true},   {"*.INI", "ZORVA.IN", false},
      {"Z?RVA.*", "ZORVA.INI", true}, {"Z?RVA.*", "ZRVA.INI", false},
      {"????????.???", "AB.C", true}, {"AB*X.TXT", "ABCDEF.TXT", true},  // all after "*" is ignored
      {"F*.DAT", "G01.DAT", false},   {"*.", "NOEXT", true},
      {"*.", "A.B", false},
  };
  for (const Case& c : cases) {
    char pat[11];
    ToFcb(c.pattern, pat, true);
    EXPECT_EQ(MatchesFcb(pat, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

TEST(NameRules, DeviceNamesInAnyCaseWithOrWithoutColon) {
  struct Case {
    const char* comp;
    int printer;
  } cases[] = {{"LPT1", 1}, {"lpt1:", 1},    {"PRN", 1}, {"Lpt2", 2}, {"LPT2:", 2},
               {"LPT3", 0}, {"LPT1.TXT", 0}, {"LPT", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(DeviceNumber(c.comp), c.printer) << c.comp;
}

TEST(NameRules, AliasesTakeTheLowestFreeNumberOfTheirStem) {
  std::set<std::string> taken{"LIEFER~2.DAT"};
  auto isTaken = [&](const std::string& n) { return taken.count(n) > 0; };
  AliasMaker maker;
  struct Case {
    const char* host;
    const char* alias;
  } cases[] = {
      {"Lieferung eins.daten", "LIEFER~1.DAT"},
      {"Lieferung zwei.daten", "LIEFER~3.DAT"},  // ~2 is a real file's name
      {"Lieferung drei.daten", "LIEFER~4.DAT"},
      {"Lieferung drei.text", "LIEFER~1.TEX"},  // another extension, another stem
      {".profile", "PROFIL~1"},                 // a leading dot is no extension
      {"a b c", "ABC~1"},
      {"***", "_~1"},
      {"Gr\xC3\xB6\xC3\x9F"
       "e.txt",
       "GR\x99\xE1"
       "E~1.TXT"},  // UTF-8 ö ß
  };
  for (const Case& c : cases) {
    std::string alias = maker.Make(c.host, isTaken);
    EXPECT_EQ(alias, c.alias) << c.host;
    taken.insert(alias);
  }
  // Past nine the number takes a character of the name.
  AliasMaker many;
  std::string last;
  for (int i = 0; i < 12; ++i) {
    last = many.Make("Langer Name.txt", isTaken);
    taken.insert(last);
  }
  EXPECT_EQ(last, "LANGE~12.TXT");
}

TEST(NameRules, HostNamesThatDoNotRoundTripHaveNoDosName) {
  EXPECT_EQ(HostToDos("M\xC3\xA4rz.txt"), "M\x84rz.txt");
  EXPECT_EQ(HostToDos("\xE2\x82\xAC.txt"), "");  // the euro sign is not in code page 437
  EXPECT_EQ(HostToDos("\xFF\xFE"), "");          // no UTF-8
  // Malformed UTF-8 is dropped up to the byte that broke it off.
  struct Case {
    const char* utf8;
    const char* cp437;
  } cases[] = {{"a\xC3", "a"},
               {"\xC3"
                "A",
                "A"},
               {"\xC0\xAF", ""},
               {"\xED\xA0\x80", ""},
               {"\xE2\x82", ""},
               {"\x80x", "x"},
               {"\xF4\x90\x80\x80", ""}};
  for (const Case& c : cases) EXPECT_EQ(dos::FromUtf8(c.utf8), c.cp437) << c.utf8;
}

}  // namespace
