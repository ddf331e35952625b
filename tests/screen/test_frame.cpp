// The frame, the status line, the any-key prompt and the reset, cell by cell.
#include <gtest/gtest.h>

#include <string>

#include "dos/console.h"
#include "dos/program.h"
#include "dos/testing/testing.h"
#include "screen/screen.h"
#include "support/screen_checks.h"

namespace {

using dos::testing::AttrRow;
using dos::testing::ScreenRow;

using dos::testing::Repeat;

// 80 attributes as hex, every cell `fill`, columns from..to `attr`.
std::string Attrs(const char* fill, int from = 0, int to = -1, const char* attr = "") {
  std::string r;
  // The default range 0..-1 is empty, so a call with `fill` alone gives 80 equal cells. Each cell
  // takes two hex digits, so column c starts at offset 2 * (c - 1) of the 160 characters; the
  // tests below cut and replace by that offset.
  for (int c = 1; c <= 80; ++c) r += (c >= from && c <= to) ? attr : fill;
  return r;
}

// Row 23 after a status operation: the borders and column 79 are the frame's.
std::string StatusAttrs(const char* status) { return "1C" + Repeat(status, 77) + "17" + "1C"; }

// Screen columns from..to of a row as CP437 characters.
std::string Cells(int row, int from, int to) {
  std::string r;
  // One byte per cell in CP437, both end columns included. ScreenRow is compared with UTF-8 text
  // instead, where a line character takes three bytes.
  for (int c = from; c <= to; ++c) r += static_cast<char>(dos::ScreenCell(c, row).ch);
  return r;
}

TEST(Frame, InitialTitleAndCapacity) {
  dos::testing::StartHeadless();
  screen::InitScreenUnit();
  EXPECT_EQ(screen::PRGNAME.view(), "** Programmnamen der Variablen PRGNAME zuweisen! **");
  EXPECT_EQ(dos::TextAttr(), 0x17);  // background blue, text colour as found
  // A title that is too long is cut to 70 characters, not refused.
  screen::PRGNAME = std::string(80, 'x');
  EXPECT_EQ(screen::PRGNAME.Length(), 70);
}

TEST(Frame, EveryRowWithColours) {
  dos::testing::StartHeadless();
  // Leftovers of an earlier screen must vanish.
  dos::WriteLn("old content");
  screen::InitScreenUnit();
  screen::PRGNAME = "Softwarekommissionierung (ZORVA) V 1.0";
  screen::DrawFrame();

  const std::string side = "║" + std::string(78, ' ') + "║";
  // The first 158 digits are columns 1 to 79; the right border's attribute is put on for column
  // 80.
  const std::string sideAttr = Attrs("17", 1, 1, "1C").substr(0, 158) + "1C";
  EXPECT_EQ(ScreenRow(1), "╔" + Repeat("═", 78) + "╗");
  EXPECT_EQ(AttrRow(1), Attrs("1C"));
  EXPECT_EQ(ScreenRow(2), side);
  EXPECT_EQ(AttrRow(2), sideAttr);
  std::string header = "║   VELM EDV - Softwarekommissionierung (ZORVA) V 1.0";
  // The blanks are counted in columns, 80 - 53 - 1 = 26 for columns 54 to 79. header.size() would
  // not do, as its border character is three bytes long in UTF-8.
  EXPECT_EQ(ScreenRow(3), header + std::string(80 - 53 - 1, ' ') + "║");
  // The title ends in column 53.
  std::string headerAttr = Attrs("17", 5, 53, "1F");
  // Offsets 0 and 158 are columns 1 and 80, the two borders.
  headerAttr.replace(0, 2, "1C");
  headerAttr.replace(158, 2, "1C");
  EXPECT_EQ(AttrRow(3), headerAttr);
  EXPECT_EQ(ScreenRow(4), side);
  EXPECT_EQ(ScreenRow(5), "╠" + Repeat("═", 78) + "╣");
  EXPECT_EQ(AttrRow(5), Attrs("1C"));
  for (int r = 6; r <= 21; ++r) {
    EXPECT_EQ(ScreenRow(r), side) << r;
    EXPECT_EQ(AttrRow(r), sideAttr) << r;
  }
  EXPECT_EQ(ScreenRow(22), "╟" + Repeat("─", 78) + "╢");
  EXPECT_EQ(AttrRow(22), Attrs("1C"));
  EXPECT_EQ(ScreenRow(23), side);
  EXPECT_EQ(ScreenRow(24), "╚" + Repeat("═", 78) + "╝");
  EXPECT_EQ(AttrRow(24), Attrs("1C"));
  EXPECT_EQ(ScreenRow(25), std::string(80, ' '));
  EXPECT_EQ(AttrRow(25), Attrs("17"));

  EXPECT_TRUE(testsupport::WindowAndCursor({3, 6, 78, 21}, 1, 1, 0x1F));
}

TEST(Frame, InitialTitleEndsInColumn66AndLongTitleWraps) {
  dos::testing::StartHeadless();
  screen::InitScreenUnit();
  screen::DrawFrame();
  // The title starts in column 16 and has 51 characters, so it ends in column 66; the range takes
  // in one blank on either side of the whole header.
  EXPECT_EQ(Cells(3, 4, 67), " VELM EDV - ** Programmnamen der Variablen PRGNAME zuweisen! ** ");

  // 70 characters: the last six go over the border and into row 4.
  screen::PRGNAME = std::string(64, 'a') + "bcdefg";
  // The first DrawFrame left the work window set, so the whole screen is made the window again
  // before the frame is drawn anew.
  dos::Window(1, 1, 80, 25);
  screen::DrawFrame();
  // From column 16 the 64 a's reach column 79, b replaces the right border, and cdefg starts row 4
  // in place of its left border.
  EXPECT_EQ(dos::ScreenCell(79, 3).ch, 'a');
  EXPECT_EQ(dos::ScreenCell(80, 3).ch, 'b');
  EXPECT_EQ(ScreenRow(4).substr(0, 6), "cdefg ");
  EXPECT_EQ(ScreenRow(25), std::string(80, ' '));
}

struct StatusCase {
  std::string text;
  int firstColumn;    // screen column of the first visible character
  std::string shown;  // the visible characters, UTF-8
};

TEST(Status, Centring) {
  // The expected start is column 2 + (80 - length) / 2: 35 characters give 22 blanks and column
  // 24. Blanks and text together stop at 75 characters, so 71 is the longest text shown whole (4 +
  // 71). The last two cases both come out as 2 blanks and 73 characters, the 79 characters being
  // placed as if they were 75.
  const StatusCase cases[] = {
      {"Weiter: Beliebige Taste drücken ...", 24, "Weiter: Beliebige Taste drücken ..."},
      {"Einlesen der Systemkonfiguration", 26, "Einlesen der Systemkonfiguration"},
      {"", 0, ""},
      {std::string(71, 'm'), 6, std::string(71, 'm')},
      {std::string(74, 'a') + "z", 4, std::string(73, 'a')},
      {std::string(75, 'a') + "zzzz", 4, std::string(73, 'a')},
  };
  for (const auto& c : cases) {
    dos::testing::StartHeadless();
    screen::InitScreenUnit();
    screen::DrawFrame();
    // A cursor away from the window's corner, so that the checks below can tell whether ShowStatus
    // puts it back.
    dos::GotoXY(7, 3);
    screen::ShowStatus(dos::FromUtf8(c.text));
    std::string expected = "║" + std::string(78, ' ') + "║";
    std::string attrs = StatusAttrs("1C");
    if (!c.shown.empty()) {
      // Back to CP437 before measuring: there ü is one byte, so line.size() counts screen cells.
      // The line starts at column 2, hence the - 2 below.
      std::string cp = dos::FromUtf8(c.shown);
      std::string line = std::string(c.firstColumn - 2, ' ') + cp;
      line += std::string(78 - line.size(), ' ');
      expected = "║" + dos::ToUtf8(line) + "║";
    }
    EXPECT_EQ(ScreenRow(23), expected) << c.text;
    EXPECT_EQ(AttrRow(23), attrs) << c.text;
    EXPECT_EQ(dos::WhereX(), 7);
    EXPECT_EQ(dos::WhereY(), 3);
    EXPECT_EQ(dos::CurrentWindow().x1, 3);
    EXPECT_EQ(dos::TextAttr(), 0x1F);
  }
}

TEST(Status, InPlaceGetsTheBlanksAndColoursComeBack) {
  dos::testing::StartHeadless();
  screen::InitScreenUnit();
  screen::DrawFrame();
  // Green on blue beforehand: the text colour afterwards is white (0x1F), not the caller's, while
  // the background stays.
  dos::TextColor(2);
  dos::TextBackground(1);
  dos::String msg = "Externes Programm DRUCKEN.EXE wurde abgebrochen. [ENTER]";
  // The argument itself is changed: 56 characters get (80 - 56) / 2 = 12 blanks in front, which
  // puts the E in column 14.
  screen::ShowStatusInPlace(msg);
  EXPECT_EQ(msg.view(),
            std::string(12, ' ') + "Externes Programm DRUCKEN.EXE wurde abgebrochen. [ENTER]");
  EXPECT_EQ(dos::ScreenCell(14, 23).ch, 'E');
  EXPECT_EQ(dos::ScreenCell(13, 23).ch, ' ');
  EXPECT_EQ(dos::TextAttr(), 0x1F);

  // Another background is kept, and the message is cleared in it.
  dos::TextBackground(4);
  screen::ShowStatus("x");
  EXPECT_EQ(dos::ScreenCell(2, 23).attr, 0x4C);
  EXPECT_EQ(dos::ScreenCell(41, 23).ch, 'x');
  EXPECT_EQ(dos::TextAttr(), 0x4F);
}

TEST(Status, ReturnsToAnotherWindowAndClearKeepsCursor) {
  dos::testing::StartHeadless();
  screen::InitScreenUnit();
  screen::DrawFrame();
  dos::Window(23, 11, 55, 18);
  // Cursor positions count from the window's corner, so both the window and the cursor must come
  // back for the later checks to hold.
  dos::GotoXY(4, 5);
  screen::ShowStatus("Diskette einlegen");
  auto w = dos::CurrentWindow();
  EXPECT_EQ(w.x1, 23);
  EXPECT_EQ(w.y2, 18);
  EXPECT_EQ(dos::WhereX(), 4);
  EXPECT_EQ(dos::WhereY(), 5);

  dos::Window(3, 6, 78, 21);
  dos::GotoXY(10, 4);
  // Unlike ShowStatus, ClearStatus keeps the caller's text colour: yellow on blue, 0x1E, is
  // expected in the cleared cells and as the current attribute.
  dos::TextColor(14);
  screen::ClearStatus();
  EXPECT_EQ(ScreenRow(23), "║" + std::string(78, ' ') + "║");
  EXPECT_EQ(AttrRow(23), StatusAttrs("1E"));
  EXPECT_EQ(dos::WhereX(), 10);
  EXPECT_EQ(dos::WhereY(), 4);
  EXPECT_EQ(dos::TextAttr(), 0x1E);
  EXPECT_EQ(dos::CurrentWindow().x1, 3);
}

TEST(Status, WaitAnyKeyTakesExactlyOneCode) {
  // The length is given because the script begins with a zero byte, which would end a plain C
  // string at once. A zero and then 75 ('K') is how an extended key arrives; WaitAnyKey takes just
  // the zero and leaves 75 for the next ReadKey.
  dos::testing::StartHeadless(std::string("\0K", 2));
  screen::InitScreenUnit();
  screen::DrawFrame();
  dos::TextColor(3);
  screen::WaitAnyKey();
  EXPECT_EQ(dos::testing::PendingKeys(), 1u);
  EXPECT_EQ(dos::ReadKey(), 75);
  EXPECT_EQ(ScreenRow(23), "║" + std::string(78, ' ') + "║");
  EXPECT_EQ(dos::TextAttr(), 0x1F);
}

TEST(Status, WaitAnyKeyShowsThePrompt) {
  dos::testing::StartHeadless();  // no key: the read acts as Ctrl-Break
  screen::InitScreenUnit();
  screen::DrawFrame();
  EXPECT_THROW(screen::WaitAnyKey(), dos::HaltRequest);
  // The border counts as three bytes, the other 23 cells as one each: 22 blanks, then the prompt's
  // first letter in column 24.
  EXPECT_EQ(ScreenRow(23).substr(0, 3 + 23), "║" + std::string(22, ' ') + "W");
}

TEST(Frame, ResetScreen) {
  dos::testing::StartHeadless();
  screen::InitScreenUnit();
  screen::DrawFrame();
  // Moved off the corner first, so that the cursor check at the end has something to show.
  dos::GotoXY(5, 5);
  screen::ResetScreen();
  // Row 25 lies below the frame and must be reset as well, to light grey on black.
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(ScreenRow(r), std::string(80, ' '));
    EXPECT_EQ(AttrRow(r), Attrs("07"));
  }
  EXPECT_TRUE(testsupport::WindowAndCursor({1, 1, 80, 25}, 1, 1, 0x07));
}

}  // namespace
