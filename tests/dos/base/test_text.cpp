// Text<N>, CP437 literals, and the run-time error report's text.

#include <gtest/gtest.h>

#include <string>

#include "dos/runtime_error.h"
#include "dos/text.h"

namespace {

TEST(Text, AssignmentKeepsTheLeadingCharacters) {
  dos::Text<5> t = "abcdefg";
  EXPECT_EQ(t, "abcde");
  EXPECT_EQ(t.Length(), 5);
  t = "xy";
  EXPECT_EQ(t, "xy");
  // The capacity of the target decides the cut: ten digits going into a Text<3> leave "012".
  dos::Text<3> small = dos::Text<10>("0123456789");
  EXPECT_EQ(small, "012");
  // Positions count from 1, and a count that runs past the end is clipped: Sub(2, 10) of "xy" is
  // "y".
  t = t.Sub(2, 10);  // from its own bytes
  EXPECT_EQ(t, "y");
  dos::Text<255> full;
  full = std::string(300, 'z');
  EXPECT_EQ(full.Length(), 255);
}

TEST(Text, ConcatenationAndAppend) {
  dos::Text<3> a = "abc";
  // The sum is not bound by the capacity of its operand: a holds three characters at most, yet all
  // six arrive in s.
  dos::String s = a + "def";
  EXPECT_EQ(s, "abcdef");
  EXPECT_EQ("<" + a + '>', "<abc>");
  a += "zz";  // full: nothing fits
  EXPECT_EQ(a, "abc");
  dos::Text<4> b = "ab";
  b += "cdef";
  EXPECT_EQ(b, "abcd");
  dos::String big(std::string(250, 'x'));
  // Only five of the ten digits fit after 250 characters, so the last place, 255, holds '4'.
  big += "0123456789";
  EXPECT_EQ(big.Length(), 255);
  EXPECT_EQ(big[255], '4');
}

TEST(Text, ComparisonAndAccess) {
  dos::Text<10> t = "Abc";
  EXPECT_TRUE(t == "Abc");
  EXPECT_FALSE(t == "Abcd");
  EXPECT_TRUE(t < "Abd");
  EXPECT_TRUE(t > "Ab");
  EXPECT_TRUE(t == dos::Text<3>("Abc"));
  EXPECT_EQ(t[1], 'A');
  EXPECT_EQ(t[3], 'c');
  t[2] = 'B';
  EXPECT_EQ(t, "ABc");
  EXPECT_EQ(t.Pos('c'), 3);
  // Positions start at 1, which leaves 0 free to mean "not found".
  EXPECT_EQ(t.Pos('x'), 0);
  EXPECT_EQ(t.str(), std::string("ABc"));
  EXPECT_EQ(dos::Text<10>(std::string("q r")).view(), "q r");
}

TEST(Text, StripTrailingBlanks) {
  EXPECT_EQ(dos::StripTrailingBlanks(dos::Text<20>("  a b   ")), "  a b");
  EXPECT_EQ(dos::StripTrailingBlanks(dos::Text<20>("    ")), "");
  EXPECT_EQ(dos::StripTrailingBlanks(dos::Text<20>("")), "");
  EXPECT_EQ(dos::StripTrailingBlanks(dos::Text<20>("a\t")), "a\t");  // only code 32
}

TEST(Text, Cp437LiteralsAndUtf8Edges) {
  EXPECT_EQ("äöüÄÖÜß√═"_cp, "\x84\x94\x81\x8E\x99\x9A\xE1\xFB\xCD");
  // The literal is split because a hex escape takes every hex digit that follows: "\xE1e" would be
  // read as one escape.
  EXPECT_EQ(dos::ToUtf8("Gr\x94\xE1"
                        "e"),
            "Größe");
  // The euro sign has no CP437 code and is dropped, with no substitute in its place.
  EXPECT_EQ(dos::FromUtf8("Größe€"),
            "Gr\x94\xE1"
            "e");
}

TEST(RuntimeError, ReportText) {
  // The code is padded to three digits: 2 is reported as 002.
  EXPECT_EQ(dos::RuntimeErrorReport({2, "open ZORVA.KUN"}), "Runtime error 002 at open ZORVA.KUN.");
  EXPECT_EQ(dos::RuntimeErrorReport({152, "write LPT1"}), "Runtime error 152 at write LPT1.");
}

}  // namespace
