// The console's writing rules, and how a whole program ends on it.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/program.h"
#include "dos/testing/testing.h"
#include "support/host_files.h"

namespace {

using dos::testing::AttrRow;
using dos::testing::ScreenRow;

// --- Console ------------------------------------------------------------------

struct CellWant {
  int col, row;  // screen coordinates
  char ch;
  int attr;  // -1: any
};

// The act field is a plain function pointer, so a case captures nothing and reaches the console
// only through its global calls. Because bells defaults to 0, a row that leaves it out also checks
// that its writes stay silent.
struct ConsoleCase {
  const char* name;
  void (*act)();
  int whereX, whereY;  // window-relative cursor afterwards
  std::vector<CellWant> cells;
  int bells = 0;
};

const ConsoleCase kConsoleCases[] = {
    {"last column of the screen wraps at once",
     [] {
       // The a fills column 79 and the b column 80; the cursor is then at column 1 of row 2
       // already, without waiting for a further character.
       dos::GotoXY(79, 1);
       dos::Write("ab");
     },
     1,
     2,
     {{79, 1, 'a', 7}, {80, 1, 'b', 7}}},
    {"last column of a window wraps to the window's next row",
     [] {
       // The window is ten columns wide, so the digits fill its first row and X lands at screen
       // column 11, row 6. The cursor is expected relative to the window, at 2,2.
       dos::Window(11, 5, 20, 8);
       dos::Write("0123456789X");
     },
     2,
     2,
     {{11, 5, '0', -1}, {20, 5, '9', -1}, {21, 5, ' ', -1}, {11, 6, 'X', -1}}},
    {"past the window's last row it scrolls, outside stays",
     [] {
       dos::GotoXY(11, 1);
       dos::Write("Z");
       // The Z in column 11 lies just outside this window. The line feed after L3 moves L2 to row
       // 1 and L3 to row 2.
       dos::Window(1, 1, 10, 3);
       dos::Write("L1\r\nL2\r\nL3");
       // The colour changes before the scroll, so the row that comes in is blanked with it:
       // background 1 and text 7 give 0x17, also in cells that L4 does not reach.
       dos::TextBackground(1);
       dos::Write("\r\nL4");
     },
     3,
     3,
     {{1, 1, 'L', -1},
      {2, 1, '2', 7},
      {2, 2, '3', 7},
      {2, 3, '4', 0x17},
      {3, 3, ' ', 0x17},
      {10, 3, ' ', 0x17},
      {11, 1, 'Z', 7},
      {11, 3, ' ', 7}}},
    {"bottom-right cell of the screen scrolls the whole screen",
     [] {
       dos::Write("top");
       dos::GotoXY(1, 2);
       dos::Write("second");
       // Writing the last cell moves everything up one row: "second" goes from row 2 to row 1, and
       // x ends in row 24 with the cursor at 1,25.
       dos::GotoXY(80, 25);
       dos::Write("x");
     },
     1,
     25,
     {{1, 1, 's', 7}, {80, 24, 'x', 7}, {80, 25, ' ', 7}, {1, 25, ' ', 7}}},
    {"moves outside the window are ignored",
     [] {
       dos::Window(10, 5, 20, 10);
       // The window has 11 columns and 6 rows, so this move is valid. The four after it each miss
       // an edge by one (column 12 or 0, row 7 or 0) and must leave the cursor at 3,2.
       dos::GotoXY(3, 2);
       dos::GotoXY(12, 1);
       dos::GotoXY(0, 1);
       dos::GotoXY(1, 7);
       dos::GotoXY(1, 0);
     },
     3,
     2,
     {}},
    {"a new window and a clear home the cursor",
     [] {
       dos::GotoXY(5, 5);
       dos::Window(10, 5, 20, 10);
       dos::Write("a");
       dos::GotoXY(4, 4);
       dos::TextBackground(2);
       dos::ClrScr();
     },
     1,
     1,
     {{10, 5, ' ', 0x27}, {20, 10, ' ', 0x27}, {9, 5, ' ', 7}, {21, 10, ' ', 7}}},
    {"CR, LF and BS move the cursor",
     [] {
       // Two backspaces take the cursor from column 4 to 2, where X replaces b. The c survives,
       // since BS only moves and erases nothing.
       dos::Write("abc\b\bX");
       dos::Write("\r\b");  // BS stops at column 1
       dos::Write("\n");
       dos::Write("yz\r");
     },
     1,
     2,
     {{1, 1, 'a', 7}, {2, 1, 'X', 7}, {3, 1, 'c', 7}, {1, 2, 'y', 7}, {2, 2, 'z', 7}}},
    {"BEL writes nothing and sounds the bell",
     [] { dos::Write("a\ab"); },
     3,
     1,
     {{1, 1, 'a', 7}, {2, 1, 'b', 7}},
     1},
    {"colours: background modulo 8, text colour above 15 blinks",
     [] {
       // An attribute is text colour plus background times 16, with 0x80 for blinking. Text 12 on
       // 9 modulo 8 = 1 gives 0x1C; text 17 is colour 1 blinking, so on 15 modulo 8 = 7 it gives
       // 0xF1. The later colour 3 drops the blink bit: 0x73.
       dos::TextColor(12);
       dos::TextBackground(9);
       dos::Write("r");
       dos::TextBackground(10);
       dos::Write("g");
       dos::TextColor(17);
       dos::TextBackground(15);
       dos::Write("b");
       dos::TextColor(31);
       dos::Write("w");
       dos::TextColor(3);
       dos::Write("c");
     },
     6,
     1,
     {{1, 1, 'r', 0x1C},
      {2, 1, 'g', 0x2C},
      {3, 1, 'b', 0xF1},
      {4, 1, 'w', 0xFF},
      {5, 1, 'c', 0x73}}},
    {"control glyphs other than BEL, BS, LF, CR are written",
     [] { dos::Write(std::string_view("\x01\x1a\x1b\x00", 4)); },
     5,
     1,
     {{1, 1, '\x01', 7}, {2, 1, '\x1a', 7}, {3, 1, '\x1b', 7}, {4, 1, '\x00', 7}}},
};

class ConsoleRules : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleRules, Case) {
  const ConsoleCase& c = GetParam();
  // The table's expected cells, cursor and bell count assume a fresh console, so this must come
  // before the case acts.
  dos::testing::StartHeadless();
  c.act();
  EXPECT_EQ(dos::WhereX(), c.whereX) << c.name;
  EXPECT_EQ(dos::WhereY(), c.whereY) << c.name;
  for (const CellWant& w : c.cells) {
    dos::Cell got = dos::ScreenCell(w.col, w.row);
    EXPECT_EQ(got.ch, static_cast<std::uint8_t>(w.ch)) << c.name << " at " << w.col << "," << w.row;
    if (w.attr >= 0) {
      EXPECT_EQ(got.attr, w.attr) << c.name << " at " << w.col << "," << w.row;
    }
  }
  EXPECT_EQ(dos::testing::Bells(), c.bells) << c.name;
}

// Test names may hold only letters, digits and underscores. Two case names that differ just in
// punctuation would become the same name, which the test library rejects.
std::string CaseName(const char* name) {
  std::string s;
  for (const char* p = name; *p; ++p) s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Table, ConsoleRules, ::testing::ValuesIn(kConsoleCases),
                         [](const auto& info) { return CaseName(info.param.name); });

TEST(ConsoleRows, ScreenRowAndAttrRowShowGlyphsAndColours) {
  dos::testing::StartHeadless();
  dos::TextColor(14);
  dos::TextBackground(1);
  dos::Write(std::string_view("\xC9\xCD\xBB \x84\xE1\xFB"));
  EXPECT_EQ(ScreenRow(1), "╔═╗ äß√" + std::string(73, ' '));
  std::string attrs;
  // Each cell gives two hex digits: the seven written glyphs are 14 on 1, hence 1E, and the other
  // 73 keep 07.
  for (int i = 0; i < 80; ++i) attrs += i < 7 ? "1E" : "07";
  EXPECT_EQ(AttrRow(1), attrs);
}

TEST(ConsoleKeys, ReadLnEchoesEditsAndEndsWithLineEnd) {
  // The length 8 is needed because the keys contain a zero byte. The literal is split so that d is
  // not read as another hex digit of \x48. Backspace removes b, the pair 0, 72 adds nothing, and
  // CR ends the line: "acd".
  dos::testing::StartHeadless(
      std::string("ab\bc\0\x48"
                  "d\r",
                  8));
  dos::String line = dos::ReadLn();
  EXPECT_EQ(line, "acd");
  EXPECT_EQ(ScreenRow(1).substr(0, 4), "acd ");
  EXPECT_EQ(dos::WhereX(), 1);
  EXPECT_EQ(dos::WhereY(), 2);
}

TEST(ConsoleKeys, EndOfKeysActsAsCtrlBreak) {
  dos::testing::StartHeadless("x");
  dos::Write("abc");
  EXPECT_EQ(dos::ReadKey(), 'x');
  try {
    // The only key is used up, so this call must throw; the ^C appears at the cursor, right after
    // abc, and the cursor goes to the next row.
    dos::ReadKey();
    FAIL() << "no break";
  } catch (const dos::HaltRequest& h) {
    EXPECT_EQ(h.code, 255);
  }
  EXPECT_EQ(ScreenRow(1).substr(0, 6), "abc^C ");
  EXPECT_EQ(dos::WhereY(), 2);
}

using testsupport::ReadHostFile;

// Runs the console probe as a whole program with the given keys on standard
// input; gives the exit code, standard error and the screen dump.
struct ProbeRun {
  int code;
  std::string err;
  std::vector<std::string> screen;  // 25 rows
  std::string dir;                  // where it ran (gone by now), its drive map's
};

ProbeRun RunProbe(const std::string& args, const std::string& keys, bool headless = true) {
  testsupport::TempDir dir("probe");
  const std::string& d = dir.path();
  // Both streams are temporaries, closed at the end of their statements, so the files are complete
  // before the shell starts the probe.
  std::ofstream(d + "/keys", std::ios::binary) << keys;
  std::ofstream(d + "/dosdrives.conf") << "C:  .\n";
  // The environment of the test run must not decide the outcome, so DOS_VIDEO_FD is removed and
  // DOS_CONSOLE is either set or removed. The arguments go to the shell unquoted.
  std::string cmd = "cd " + d + " && env -u DOS_VIDEO_FD " +
                    (headless ? "DOS_CONSOLE=headless " : "-u DOS_CONSOLE ") + "DOSDRIVES=" + d +
                    "/dosdrives.conf DOS_SCREEN_DUMP=" + d + "/dump " CONSOLE_PROBE_EXE " " + args +
                    " <" + d + "/keys 2>" + d + "/err >/dev/null";
  int status = std::system(cmd.c_str());
  // The output files are read here, before dir goes out of scope and takes the directory with it.
  // A code of -1 means the shell did not exit normally.
  ProbeRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadHostFile(d + "/err"), {}, d};
  std::istringstream dump(ReadHostFile(d + "/dump"));
  std::string line;
  while (r.screen.size() < 25 && std::getline(dump, line)) r.screen.push_back(line);
  return r;
}

// The text filled with blanks to 80 characters (UTF-8, as in the dump).
std::string Pad(std::string s) {
  // UTF-8 continuation bytes (10xxxxxx) are not counted, so ü counts once. The text must not
  // exceed 80 characters, or the unsigned subtraction below wraps around.
  std::size_t chars = 0;
  for (char c : s) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return s + std::string(80 - chars, ' ');
}

TEST(WholeProgram, EndOfInputIsCtrlBreak) {
  ProbeRun r = RunProbe("", "");
  EXPECT_EQ(r.code, 255);
  // This stops the test before a short dump is indexed out of range; index 7 is screen row 8.
  ASSERT_EQ(r.screen.size(), 25u);
  EXPECT_EQ(r.screen[7], Pad("^C"));
  EXPECT_EQ(r.screen[2], Pad("    ║  Prüfbild: ÄÖÜ äöü ß √           ║"));
}

TEST(WholeProgram, KeysArriveAsCodesAndByte3Breaks) {
  // An extended key arrives as two reads, 0 and then 72. Exit code 0 shows that the program ended
  // at q and not at the end of input, which would give 255.
  ProbeRun r = RunProbe("", std::string("a\x84\0\x48q", 5));
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(r.screen.size(), 25u);
  EXPECT_EQ(r.screen[7], Pad("97 132 0 72 113"));
  // The z keys after byte 3 must leave no codes on the screen.
  r = RunProbe("", "b\x03zzz");
  EXPECT_EQ(r.code, 255);
  ASSERT_EQ(r.screen.size(), 25u);
  EXPECT_EQ(r.screen[7], Pad("98 ^C"));
}

TEST(WholeProgram, RuntimeErrorReportAtCursorOnStderrAndExitCode) {
  ProbeRun r = RunProbe("fail", "");
  EXPECT_EQ(r.code, 152);
  // The site has no check-site of its own beside the map: the installed one.
  EXPECT_EQ(r.err, "Runtime error 152 at write LPT9.\nconsole_probe: see: zorva-check-site " +
                       r.dir + "\n");
  ASSERT_EQ(r.screen.size(), 25u);
  // The report continues the row where the cursor stood, right after the prompt. The blank row
  // below shows that the hint goes to standard error only.
  EXPECT_EQ(r.screen[5], Pad("Tasten:Runtime error 152 at write LPT9."));
  EXPECT_EQ(r.screen[6], Pad(""));
}

TEST(WholeProgram, NoTerminalAndNoHeadlessIsRefused) {
  // Input comes from a file and both outputs are redirected, so none of the standard streams is a
  // terminal.
  ProbeRun r = RunProbe("", "", false);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("terminal"), std::string::npos);
  EXPECT_TRUE(r.screen.empty());  // nothing drawn, no dump
}

}  // namespace
