// The painter of the terminal console: cells last sent and cells to show in,
// bytes out, for real terminfo entries, compared byte by byte.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "dos/console/terminal/painter.h"
#include "dos/console/terminal/terminfo.h"

namespace {

using dos::Cell;
using dos::kScreenCols;
using dos::kScreenRows;
using dos::detail::TerminalCaps;
using dos::detail::TerminalPainter;

using Screen = Cell[kScreenRows][kScreenCols];

// TerminalCaps::Load takes no argument and reads the entry that terminfo::Load made current, so
// the two calls must stay in this order. The entry has to be installed on the host. A failure is
// reported with EXPECT because ASSERT cannot be used in a function that returns a value.
TerminalCaps CapsOf(const std::string& term) {
  // The null device stands in for a terminal, so the test also runs where there is none.
  int fd = open("/dev/null", O_RDWR);
  std::string error;
  bool ok = dos::detail::terminfo::Load(fd, &error, term.c_str());
  close(fd);
  EXPECT_TRUE(ok) << error;
  return TerminalCaps::Load();
}

// Column and row count from 1. Nothing is clipped: a text longer than the rest of its row would
// run on into the next one, so col - 1 + text.size() must not exceed 80.
void Put(Screen& s, int col, int row, const std::string& text, std::uint8_t attr) {
  for (std::size_t i = 0; i < text.size(); ++i)
    s[row - 1][col - 1 + i] = Cell{static_cast<std::uint8_t>(text[i]), attr};
}

struct Case {
  const char* name;
  const char* term;
  // May be null, in which case the entry is used as loaded; before and after are called unchecked
  // and need a function.
  std::function<void(TerminalCaps&)> adjust;  // a terminal unlike the entry
  std::function<void(Screen&)> before;        // what the terminal shows
  // Applied on top of a copy of the before screen, so it only has to put the cells that change.
  std::function<void(Screen&)> after;         // what is to be shown
  int cursorX, cursorY;
  std::string bytes;
};

// For cases that start from the default screen or change nothing.
void Nothing(Screen&) {}

// GoogleTest finds this by argument lookup and prints the case's name in failure messages.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The low four bits of an attribute are the text colour, the next three the ground. PC and ANSI
// numbers swap red and blue: 0x1E is colour 14 on ground 1, which goes out as 93 (bright 3) on 44.
// With 8 colours the bright bit becomes bold, 1 and 33. Where the last character already leaves
// the cursor at the wanted place, no move follows: A at column 5 ends at 6.
const Case kCases[] = {
    {"16 colours: bright text in its own colour", "xterm-256color", nullptr, Nothing,
     [](Screen& s) { Put(s, 5, 3, "A", 0x1E); }, 6, 3, "\x1b[3;5H\x1b(B\x1b[m\x1b[93m\x1b[44mA"},
    {"8 colours: bright text in bold", "xterm", nullptr, Nothing,
     [](Screen& s) { Put(s, 5, 3, "A", 0x1E); }, 6, 3,
     "\x1b[3;5H\x1b(B\x1b[m\x1b[1m\x1b[33m\x1b[44mA"},
    {"no colours: the grey bar in reverse video", "vt220", nullptr, Nothing,
     [](Screen& s) { Put(s, 1, 10, "Bar ", 0x70); }, 5, 10, "\x1b[10;1H\x1b[m\x1b(B\x1b[7mBar "},
    {"no colours: bright text in bold", "vt220", nullptr, Nothing,
     [](Screen& s) { Put(s, 1, 5, "Hi", 0x1F); }, 3, 5, "\x1b[5;1H\x1b[m\x1b(B\x1b[1mHi"},
    {"no colours: bright text on the bar in both", "vt220", nullptr, Nothing,
     [](Screen& s) { Put(s, 1, 5, "X", 0x7F); }, 2, 5, "\x1b[5;1H\x1b[m\x1b(B\x1b[1m\x1b[7mX"},
    {"no colours: the box ground in reverse, the blue ground not", "vt220", nullptr, Nothing,
     [](Screen& s) {
       // Neighbouring cells with different looks: the green ground counts as a highlight and is
       // reversed, the blue one is not. Bold and reverse are ended by a full reset, hence
       // "\x1b[m\x1b(B" before the b.
       Put(s, 1, 5, "G", 0x2F);
       Put(s, 2, 5, "b", 0x17);
     },
     3, 5, "\x1b[5;1H\x1b[m\x1b(B\x1b[1m\x1b[7mG\x1b[m\x1b(Bb"},
    {"padding never reaches the screen", "vt100", nullptr, Nothing,
     [](Screen& s) { Put(s, 5, 3, "A", 0x1E); }, 6, 3, "\x1b[3;5H\x1b[m\x0f\x1b[1mA"},
    {"last cell, automatic margins that wrap at once: left out", "vt220",
     [](TerminalCaps& c) {
       // With am and without xenl, a character in column 80 wraps at once, and on row 25 that
       // would scroll the whole screen. The cell is therefore not sent at all.
       c.am = true;
       c.xenl = false;
     },
     Nothing, [](Screen& s) { Put(s, 80, 25, "Z", 0x07); }, 1, 1, "\x1b[1;1H"},
    {"last cell, no automatic margins: written", "vt220", [](TerminalCaps& c) { c.am = false; },
     Nothing, [](Screen& s) { Put(s, 80, 25, "Z", 0x07); }, 1, 1,
     "\x1b[25;80H\x1b[m\x1b(BZ\x1b[1;1H"},
    {"last cell, delayed wrap: written", "vt220", nullptr, Nothing,
     [](Screen& s) { Put(s, 80, 25, "Z", 0x07); }, 1, 1, "\x1b[25;80H\x1b[m\x1b(BZ\x1b[1;1H"},
    {"last cell, wrapping at once: a blank is erased", "vt220",
     [](TerminalCaps& c) {
       // The same kind of terminal as above, but erasing does not move the cursor and so cannot
       // wrap: a blank can still reach the last cell.
       c.am = true;
       c.xenl = false;
     },
     [](Screen& s) { Put(s, 80, 25, "Z", 0x07); }, [](Screen& s) { Put(s, 80, 25, " ", 0x07); }, 1,
     1, "\x1b[25;80H\x1b[m\x1b(B\x1b[K\x1b[1;1H"},
    {"blanks to the end of the row: clear to end of line (back-colour erase)", "xterm-256color",
     nullptr,
     [](Screen& s) {
       // The whole row gets the blue ground first, so that after the change all 80 cells are equal
       // blanks and one clear to the end of the line covers them.
       Put(s, 1, 5, std::string(80, ' '), 0x17);
       Put(s, 1, 5, "Hello", 0x17);
     },
     [](Screen& s) { Put(s, 1, 5, "     ", 0x17); }, 1, 5,
     "\x1b[5;1H\x1b(B\x1b[m\x1b[37m\x1b[44m\x1b[K"},
    {"blanks without back-colour erase go out as blanks", "screen", nullptr,
     [](Screen& s) { Put(s, 1, 5, "Hello", 0x17); }, [](Screen& s) { Put(s, 1, 5, "     ", 0x17); },
     6, 5, "\x1b[5;1H\x1b[m\x0f\x1b[37m\x1b[44m     "},
    {"blanks inside a row: erase characters, then move right", "xterm-256color", nullptr,
     [](Screen& s) {
       Put(s, 1, 5, std::string(20, 'A'), 0x07);
       Put(s, 30, 5, "B", 0x07);
     },
     [](Screen& s) {
       // Erasing 20 characters leaves the cursor at column 1. Columns 21 to 29 are unchanged and
       // are skipped, so the way to the C at column 30 is 29 to the right.
       Put(s, 1, 5, std::string(20, ' '), 0x07);
       Put(s, 30, 5, "C", 0x07);
     },
     31, 5, "\x1b[5;1H\x1b(B\x1b[m\x1b[37m\x1b[40m\x1b[20X\x1b[29CC"},
    {"blanks on the bar are never erased (erasing does not reverse)", "vt220", nullptr,
     [](Screen& s) { Put(s, 1, 5, "Hello", 0x70); }, [](Screen& s) { Put(s, 1, 5, "     ", 0x70); },
     6, 5, "\x1b[5;1H\x1b[m\x1b(B\x1b[7m     "},
    {"a short blank run goes out as blanks", "xterm-256color", nullptr,
     [](Screen& s) { Put(s, 1, 5, "ab", 0x07); }, [](Screen& s) { Put(s, 1, 5, "  ", 0x07); }, 3, 5,
     "\x1b[5;1H\x1b(B\x1b[m\x1b[37m\x1b[40m  "},
    {"nothing changed: only the cursor", "xterm-256color", nullptr, Nothing, Nothing, 10, 4,
     "\x1b[4;10H"},
};

class Painter : public testing::TestWithParam<Case> {};

TEST_P(Painter, SendsExactlyTheseBytes) {
  const Case& c = GetParam();
  TerminalCaps caps = CapsOf(c.term);
  if (c.adjust) c.adjust(caps);
  TerminalPainter painter(caps);
  // Static storage outlives a case, so the screen is reset below before each use.
  static Screen before, after;
  for (auto& row : before)
    for (Cell& cell : row) cell = Cell{};
  c.before(before);
  // The copy must come between the two functions: after then differs from before only where the
  // case says so.
  std::memcpy(after, before, sizeof after);
  c.after(after);
  // Tells the painter what the terminal already shows; Paint sends only the differences from that.
  painter.Assume(before);
  EXPECT_EQ(painter.Paint(after, c.cursorX, c.cursorY), c.bytes);
  // Sent is sent: the same cells again move nothing but the cursor.
  EXPECT_EQ(painter.Paint(after, c.cursorX, c.cursorY), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Painter, testing::ValuesIn(kCases));

// A whole screen with a highlight bar and bright text on every terminal of the
// table: no padding mark reaches the screen, and the bar and the bright text
// are shown as colour or as reverse video and bold.
TEST(PainterTerminals, EveryHighlightVisibleNoPaddingShown) {
  struct Term {
    const char* name;
    const char* bar;     // how the light grey bar is shown
    const char* bright;  // how white text on blue is shown
  } terms[] = {{"xterm-256color", "\x1b[47m", "\x1b[97m"},
               {"screen", "\x1b[47m", "\x1b[1m"},
               {"linux", "\x1b[47m", "\x1b[1m"},
               {"vt220", "\x1b[7m", "\x1b[1m"},
               {"vt100", "\x1b[7m", "\x1b[1m"}};
  static Screen s;
  for (auto& row : s)
    for (Cell& cell : row) cell = Cell{' ', 0x17};
  // This row must stay above the one with the bright text: the slice taken further down runs from
  // the first text to the second.
  Put(s, 3, 6, "Markiert", 0x70);
  Put(s, 3, 8, "Hell", 0x1F);
  for (const Term& t : terms) {
    // A new painter for each terminal, so nothing sent to the previous one counts as already
    // shown.
    TerminalPainter painter(CapsOf(t.name));
    std::string out = painter.Paint(s, 1, 1);
    // "$<" opens a padding mark in a terminfo string, a delay meant for the sender and not for the
    // screen.
    EXPECT_EQ(out.find("$<"), std::string::npos) << t.name;
    std::size_t bar = out.find("Markiert");
    ASSERT_NE(bar, std::string::npos) << t.name;
    // Searches backwards from the text, so a sequence sent only after it does not count.
    EXPECT_NE(out.rfind(t.bar, bar), std::string::npos) << t.name;
    std::size_t bright = out.find("Hell");
    ASSERT_NE(bright, std::string::npos) << t.name;
    // 8 is the length of "Markiert". Looking only between the two texts keeps a sequence sent
    // before the bar from passing for the bright one.
    std::string beforeBright = out.substr(bar + 8, bright - bar - 8);
    EXPECT_NE(beforeBright.find(t.bright), std::string::npos) << t.name;
  }
}

}  // namespace
