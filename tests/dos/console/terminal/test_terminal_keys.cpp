// Terminal bytes to PC keyboard codes.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "dos/console/terminal/keys.h"

namespace {

using dos::detail::TerminalKeyDecoder;

// Feeds the bytes, lets the input pause, and gives the codes.
std::vector<int> Decode(const std::string& bytes) {
  TerminalKeyDecoder d;
  d.Feed(bytes);
  // The pause settles what is still open: a lone Esc becomes code 27, while an unfinished sequence
  // or character gives nothing. Without this call the "at pause" cases would not test their
  // endings.
  d.Timeout();
  std::vector<int> codes;
  while (d.HasCode()) codes.push_back(d.PopCode());
  return codes;
}

struct KeyCase {
  const char* name;
  // Built from a plain literal, so a case cannot contain a zero byte: the string would end there.
  std::string bytes;
  // A key without a character gives two codes, 0 and then its scan code: cursor up is 0, 72.
  std::vector<int> codes;
};

class TerminalKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(TerminalKeys, Decode) {
  EXPECT_EQ(Decode(GetParam().bytes), GetParam().codes) << GetParam().name;
}

// Dropped input must vanish whole, so many cases append a plain letter that has to survive: in
// "\x1b[1;5Ax" only the x may come out, not the A or the digits. A broken character is the
// opposite case, since the byte that breaks it counts again: "\xc3q" still gives q. A literal is
// split where a hex escape would otherwise take in the next letter, as with "\xac" before "b".
const KeyCase kCases[] = {
    {"letters", "aZ1 ", {'a', 'Z', '1', ' '}},
    {"enter CR", "\r", {13}},
    {"enter LF", "\n", {13}},
    {"backspace DEL", "\x7f", {8}},
    {"backspace BS", "\b", {8}},
    {"tab", "\t", {9}},
    {"ctrl-z and ctrl-backslash are plain", "\x1a\x1c", {26, 28}},
    {"cursor keys normal mode", "\x1b[A\x1b[B\x1b[C\x1b[D", {0, 72, 0, 80, 0, 77, 0, 75}},
    {"cursor keys application mode", "\x1bOA\x1bOB\x1bOC\x1bOD", {0, 72, 0, 80, 0, 77, 0, 75}},
    {"home end CSI letters", "\x1b[H\x1b[F", {0, 71, 0, 79}},
    {"home end SS3", "\x1bOH\x1bOF", {0, 71, 0, 79}},
    {"home end vt", "\x1b[1~\x1b[4~", {0, 71, 0, 79}},
    {"home end rxvt", "\x1b[7~\x1b[8~", {0, 71, 0, 79}},
    {"ins del pgup pgdn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {0, 82, 0, 83, 0, 73, 0, 81}},
    {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 59, 0, 60, 0, 61, 0, 62}},
    {"F1-F5 vt", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
    {"F6-F12",
     "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     {0, 64, 0, 65, 0, 66, 0, 67, 0, 68, 0, 133, 0, 134}},
    {"F1-F5 linux console",
     "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
     {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
    {"shift-tab", "\x1b[Z", {0, 15}},
    {"keypad enter application mode", "\x1bOM", {13}},
    {"umlauts and sharp s",
     "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x84\xc3\x96\xc3\x9c\xc3\x9f",
     {132, 148, 129, 142, 153, 154, 225}},
    {"square root three bytes", "\xe2\x88\x9a", {251}},
    {"box character", "\xe2\x95\x94", {201}},
    {"no CP437 code dropped",
     "a\xe2\x82\xac"
     "b",
     {'a', 'b'}},  // euro sign
    {"emoji dropped", "\xf0\x9f\x98\x80x", {'x'}},
    {"stray continuation byte dropped", "\x80z", {'z'}},
    {"overlong encoding dropped", "\xc0\xaf\xe0\x80\xafq", {'q'}},
    {"surrogate dropped", "\xed\xa0\x80q", {'q'}},
    {"broken character, next byte kept", "\xc3q", {'q'}},
    {"unfinished character at pause", "\xe2\x88", {}},
    {"modified cursor key dropped whole", "\x1b[1;5Ax", {'x'}},
    {"unknown tilde key dropped whole", "\x1b[99~x", {'x'}},
    {"bracketed paste marker dropped", "\x1b[200~hi\x1b[201~", {'h', 'i'}},
    {"unknown final dropped", "\x1b[Jx", {'x'}},
    {"private report dropped", "\x1b[?1;2cx", {'x'}},
    {"overlong sequence dropped whole", "\x1b[1111111111111111111111111~x", {'x'}},
    {"alt combination dropped", "\x1bxy", {'y'}},
    {"modified SS3 dropped", "\x1bO5Px", {'x'}},
    {"esc alone at pause", "\x1b", {27}},
    {"esc twice", "\x1b\x1b", {27, 27}},
    {"esc then cursor key", "\x1b\x1b[A", {27, 0, 72}},
    {"unfinished CSI at pause dropped", "\x1b[", {}},
    {"control byte breaks a sequence", "\x1b[\r", {13}},
};

std::string CaseName(const char* name) {
  std::string s;
  // Punctuation and blanks are not accepted in test names, so "ctrl-z" becomes "ctrl_z". Two cases
  // whose names differ only in such characters would collide. The cast matters because isalnum is
  // undefined for negative char values.
  for (const char* p = name; *p; ++p) s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Table, TerminalKeys, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return CaseName(info.param.name); });

TEST(TerminalKeysTiming, EscWaitsForThePause) {
  TerminalKeyDecoder d;
  d.Feed("\x1b");
  // Esc is held back because it may be the start of a sequence; only Pending tells that a byte has
  // arrived.
  EXPECT_FALSE(d.HasCode());
  EXPECT_TRUE(d.Pending());
  // The sequence comes in three separate calls, so the decoder has to keep its state from one Feed
  // to the next.
  d.Feed("[");
  d.Feed("A");  // the rest came in time: a cursor key, no Esc
  ASSERT_TRUE(d.HasCode());
  EXPECT_EQ(d.PopCode(), 0);
  EXPECT_EQ(d.PopCode(), 72);
  EXPECT_FALSE(d.Pending());
  d.Feed("\x1b");
  d.Timeout();
  ASSERT_TRUE(d.HasCode());
  EXPECT_EQ(d.PopCode(), 27);
  EXPECT_FALSE(d.Pending());
}

TEST(TerminalKeysTiming, ClearDropsCodesAndUnfinished) {
  TerminalKeyDecoder d;
  // This leaves both kinds of state behind: two finished codes in the queue and an open sequence.
  d.Feed("ab\x1b[");
  d.Clear();
  EXPECT_FALSE(d.HasCode());
  EXPECT_FALSE(d.Pending());
  // Had the open "\x1b[" survived Clear, this A would complete a cursor key and give 0, 72 instead
  // of the letter.
  d.Feed("A");
  EXPECT_EQ(d.PopCode(), 'A');
}

}  // namespace
