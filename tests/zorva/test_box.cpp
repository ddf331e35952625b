// The message box: geometry, colours, the bell and the one remembered window.
#include <gtest/gtest.h>

#include <string>

#include "dos/console.h"
#include "dos/testing/testing.h"
#include "support/screen_checks.h"
#include "zorva/zorva.h"

namespace {

using dos::testing::AttrRow;
using dos::testing::ScreenRow;

using dos::testing::Repeat;

// Every case calls this before it draws, so the colours, window and bell count of the case before
// do not carry over; the check for exactly one bell inside a loop depends on it.
void Frame() {
  dos::testing::StartHeadless();
  screen::InitScreenUnit();
  screen::DrawFrame();
}

TEST(Box, OpenDrawsInTheCallersColours) {
  // The expected attribute is two hex digits, background first: text 15 on background 2 is 2 * 16
  // + 15 = 47, written 2F.
  struct {
    int text, background;
    const char* attr;
  } cases[] = {{15, 2, "2F"}, {0, 7, "70"}, {15, 4, "4F"}};
  for (const auto& c : cases) {
    Frame();
    dos::TextColor(c.text);
    dos::TextBackground(c.background);
    zorva::OpenBox();
    EXPECT_EQ(dos::testing::Bells(), 1);
    const std::string side = "║" + std::string(78, ' ') + "║";
    const std::string left = "║" + std::string(20, ' ');
    const std::string right = std::string(23, ' ') + "║";
    EXPECT_EQ(ScreenRow(9), side);
    EXPECT_EQ(ScreenRow(10), left + "╔" + Repeat("═", 33) + "╗" + right);
    for (int r = 11; r <= 17; ++r)
      EXPECT_EQ(ScreenRow(r), left + "║" + std::string(33, ' ') + "║" + right);
    EXPECT_EQ(ScreenRow(18),
              left + "╚" + Repeat("═", 21) + "[ ENTER ]" + Repeat("═", 3) + "╝" + right);
    EXPECT_EQ(ScreenRow(19), side);
    for (int r = 10; r <= 18; ++r) {
      // A row has two digits for each column, so column n starts at (n - 1) * 2. The slice from 21
      // * 2 is columns 22 to 56, borders included; columns 21 and 57 just outside must keep 17.
      std::string attrs = AttrRow(r);
      EXPECT_EQ(attrs.substr(21 * 2, 35 * 2), Repeat(c.attr, 35)) << r;
      EXPECT_EQ(attrs.substr(20 * 2, 2), "17");
      EXPECT_EQ(attrs.substr(56 * 2, 2), "17");
    }
    EXPECT_TRUE(
        testsupport::WindowAndCursor({23, 11, 55, 18}, 1, 1, std::stoi(c.attr, nullptr, 16)));
  }
}

TEST(Box, CloseClearsTheRememberedWindow) {
  Frame();
  dos::GotoXY(5, 5);
  dos::TextColor(15);
  dos::TextBackground(2);
  zorva::OpenBox();
  dos::WriteLn("Text");
  // The colours change before closing, so the 1F expected below shows that the window is cleared
  // in the colours current at that moment, not in the box's 2F.
  dos::TextColor(15);
  dos::TextBackground(1);
  zorva::CloseBox();
  EXPECT_TRUE(testsupport::WindowAndCursor({3, 6, 78, 21}, 1, 1));
  for (int r = 6; r <= 21; ++r) {
    EXPECT_EQ(ScreenRow(r), "║" + std::string(78, ' ') + "║") << r;
    EXPECT_EQ(AttrRow(r).substr(4, 76 * 2), Repeat("1F", 76)) << r;
  }
}

TEST(Box, SecondOpenRemembersTheFirstBoxInside) {
  Frame();
  dos::TextBackground(7);
  dos::TextColor(0);
  zorva::OpenBox();
  zorva::OpenBox();
  dos::TextColor(15);
  dos::TextBackground(1);
  zorva::CloseBox();
  auto w = dos::CurrentWindow();
  EXPECT_EQ(w.x1, 23);
  EXPECT_EQ(w.y1, 11);
  EXPECT_EQ(w.x2, 55);
  EXPECT_EQ(w.y2, 18);
  // The inner window is cleared, the box's sides stay.
  EXPECT_EQ(dos::ScreenCell(22, 12).ch, 0xBA);
  EXPECT_EQ(dos::ScreenCell(23, 12).attr, 0x1F);
  // Row 18 belongs to the window as well as to the bottom border, so clearing wipes the border
  // between the corners, while the corner in column 56 lies outside and stays.
  EXPECT_EQ(dos::ScreenCell(23, 18).ch, ' ');
  EXPECT_EQ(dos::ScreenCell(56, 18).ch, 0xBC);
  EXPECT_EQ(dos::testing::Bells(), 2);
}

}  // namespace
