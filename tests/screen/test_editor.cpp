// The field editor: key scripts against result, screen cells and beeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "dos/console.h"
#include "dos/program.h"
#include "dos/testing/testing.h"
#include "screen/screen.h"

namespace {

constexpr int kCol = 10;  // window column of the field
constexpr int kRow = 2;   // window row
// The work window starts at screen column 3, row 6.
constexpr int kScreenCol = kCol + 2;
constexpr int kScreenRow = kRow + 5;

void WorkWindow() {
  dos::Window(3, 6, 78, 21);
  dos::TextColor(15);
  dos::TextBackground(1);
  dos::ClrScr();
}

std::string Cells(int from, int count) {
  std::string r;
  for (int c = from; c < from + count; ++c)
    r += static_cast<char>(dos::ScreenCell(c, kScreenRow).ch);
  return r;
}

struct EditCase {
  const char* name;
  std::string text;
  int width;
  std::string keys;
  std::string result;
  std::string cells;  // the field's cells after the call (and any beyond it)
  int bells;
  screen::FieldUse use = screen::FieldUse::kAny;
};

using namespace std::string_literals;

TEST(EditField, Table) {
  const EditCase cases[] = {
      {"empty, Enter at once", "", 5, "\r", "", ".....", 0},
      {"typing fills the field", "", 5, "abc\r", "abc", "abc..", 0},
      {"full text: typing replaces the last character and beeps", "ABCDE", 5, "X\r", "ABCDX",
       "ABCDX", 1},
      {"full text: every further character beeps in place", "ABCDE", 5, "XYZ\r", "ABCDZ", "ABCDZ",
       3},
      {"width 1: typing replaces without a beep, moves beep", "Q", 1, "A\b\0K\0MB\r"s, "B", "B", 3},
      {"width 1 empty", "", 1, "A\r", "A", "A", 0},
      {"trailing blank dropped from the text, not from the screen", "AB", 5, "C \r", "ABC", "ABC .",
       0},
      {"leading blanks stay", "  X", 5, "\r", "  X", "  X..", 0},
      {"right over the fill, typing appends after the text", "AB", 6, "\0M\0M\0MZQ\r"s, "ABZQ",
       "ABZQ..", 0},
      {"Esc is typed", "AB", 5, "\x1b\r", "AB\x1b", "AB\x1b..", 0},
      {"Delete, Home, End, up and down change nothing", "ABC", 5, "\0S\0G\0O\0H\0P\r"s, "ABC",
       "ABC..", 0},
      {"Tab ends like Enter", "AB", 5, "X\tY", "ABX", "ABX..", 0},
      {"left then overwrite", "ABCD", 6, "\0K\0K\0Kx\r"s, "AxCD", "AxCD..", 0},
      {"left at the first cell beeps", "", 3, "\0K\r"s, "", "...", 1},
      {"right at the last cell beeps", "", 2, "\0M\0M\r"s, "", "..", 1},
      {"Backspace closes up", "ABCD", 6, "\0K\0K\b\r"s, "ACD", "ACD...", 0},
      {"Backspace at the end removes the last character", "ABCD", 6, "\b\b\r", "AB", "AB....", 0},
      {"Backspace at the first cell beeps", "AB", 5, "\0K\0K\b\r"s, "AB", "AB...", 1},
      // Two cells beyond the end Backspace only moves the cursor left: two
      // lefts then stand on B, which x replaces.
      {"Backspace beyond the end moves left only", "AB", 5, "\0M\0M\b\0K\0Kx\r"s, "Ax", "Ax...", 0},
      {"text longer than the field: typing beeps", "ABCDEFG", 4, "X\r", "ABCDEFG", "ABCDEFG", 1},
      {"text longer than the field: Backspace shortens it", "ABCDEFG", 4, "\b\r", "ABCDEG",
       "ABCDEGG", 0},
      {"Ctrl-Z is typed into a field of no file", "AB", 5, "\x1a\r", "AB\x1a", "AB\x1a..", 0},
      // A Ctrl-Z in a line of a text file ends the file there.
      {"a text file's field refuses Ctrl-Z with a beep", "AB", 5,
       "\x1a"
       "C\r",
       "ABC", "ABC..", 1, screen::FieldUse::kTextFile},
      {"a text file's full field: Ctrl-Z replaces nothing", "ABCDE", 5, "\x1a\r", "ABCDE", "ABCDE",
       1, screen::FieldUse::kTextFile},
      {"a text file's field takes every other control", "A", 5, "\x1b\x1c\x19\r", "A\x1b\x1c\x19",
       "A\x1b\x1c\x19.", 0, screen::FieldUse::kTextFile},
  };
  for (const auto& c : cases) {
    dos::testing::StartHeadless(c.keys);
    WorkWindow();
    dos::GotoXY(4, 9);
    dos::String text(c.text);
    dos::String result = "old";
    screen::EditField(kCol, kRow, c.width, text, result, c.use);
    EXPECT_EQ(text.view(), c.result) << c.name;
    EXPECT_EQ(result.view(), c.result) << c.name;
    EXPECT_EQ(Cells(kScreenCol, static_cast<int>(c.cells.size())), c.cells) << c.name;
    EXPECT_EQ(dos::ScreenCell(kScreenCol - 1, kScreenRow).ch, ' ') << c.name;
    // What the closing rewrote is white on blue (a cell left over from a
    // shortened over-long text keeps its editing colours).
    const int rewritten = std::max(c.width, static_cast<int>(c.result.size()));
    for (int i = 0; i < rewritten; ++i)
      EXPECT_EQ(dos::ScreenCell(kScreenCol + i, kScreenRow).attr, 0x1F) << c.name << " cell " << i;
    EXPECT_EQ(dos::testing::Bells(), c.bells) << c.name;
    EXPECT_EQ(dos::WhereX(), 4) << c.name;
    EXPECT_EQ(dos::WhereY(), 9) << c.name;
    EXPECT_EQ(dos::TextAttr(), 0x1F) << c.name;
    // Tab and Enter take only their own code.
    EXPECT_EQ(dos::testing::PendingKeys(), c.keys.back() == 'Y' ? 1u : 0u) << c.name;
  }
}

// While the field is edited it is blue on light grey, and the cursor stands
// after the text (on the last character of a full field).
TEST(EditField, EditingColoursAndCursor) {
  struct {
    std::string text;
    int width;
    std::string keys;
    int cursorCell;  // 1-based cell of the field under the cursor
  } cases[] = {
      {"AB", 5, "", 3},        {"ABCDE", 5, "", 5},       {"AB", 5, "C", 4},
      {"AB", 5, "\0M\0M"s, 5}, {"AB", 5, "\0M\0M\b"s, 4},
  };
  for (const auto& c : cases) {
    dos::testing::StartHeadless(c.keys);
    WorkWindow();
    dos::String text(c.text);
    dos::String result;
    // The key script runs dry: the read stops as Ctrl-Break.
    EXPECT_THROW(screen::EditField(kCol, kRow, c.width, text, result), dos::HaltRequest);
    // "^C" was written at the cursor, in the normal colours.
    int at = kScreenCol + c.cursorCell - 1;
    EXPECT_EQ(dos::ScreenCell(at, kScreenRow).ch, '^') << c.text << c.cursorCell;
    EXPECT_EQ(dos::ScreenCell(at, kScreenRow).attr, 0x1F);
    for (int cell = 1; cell < c.cursorCell; ++cell)
      EXPECT_EQ(dos::ScreenCell(kScreenCol + cell - 1, kScreenRow).attr, 0x71) << cell;
  }
}

}  // namespace
