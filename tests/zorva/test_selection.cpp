// SelectModules: the grid, the cursor's moves and fall-back, marking, beeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/program.h"
#include "dos/testing/testing.h"
#include "zorva/zorva.h"

namespace {

using namespace std::string_literals;
using zorva::ModuleCatalogue;

// Cursor keys arrive as a zero byte followed by a scan code. The s suffix is needed because a
// plain literal would end at that zero and give an empty string.
const std::string kUp = "\0H"s, kDown = "\0P"s, kLeft = "\0K"s, kRight = "\0M"s;

std::string Times(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Padded to eight characters like the names in the catalogue, where eight blanks stand for a row
// without a module.
std::string NameOf(int k) {
  std::string n = "MOD" + std::to_string(k);
  n.resize(8, ' ');
  return n;
}

// filled: rows that hold a module; the others are eight blanks.
void Catalogue(const std::vector<int>& filled) {
  // The catalogue is a global shared by all cases. Resetting the whole entries also removes the
  // marks and screen positions that the case before left in them.
  for (int k = 1; k <= zorva::kCatalogueRows; ++k) ModuleCatalogue[k] = zorva::ModuleEntry{};
  for (int k = 1; k <= zorva::kCatalogueRows; ++k) ModuleCatalogue[k].Name = "        ";
  for (int k : filled) ModuleCatalogue[k].Name = NameOf(k);
}

std::vector<int> FirstN(int n) {
  std::vector<int> v;
  for (int k = 1; k <= n; ++k) v.push_back(k);
  return v;
}

// The screen is set up afresh for each case, so bells, keys and cells come from this case alone.
// The flag must be preset to true, because SelectModules does not restore it when nothing is
// marked.
void Start(const std::string& keys) {
  dos::testing::StartHeadless(keys);
  screen::InitScreenUnit();
  screen::DrawFrame();
  zorva::NoModuleSelected = true;
}

// Screen position of a name's first cell. Row 35 lies in the fourth column of ten, at column 10 +
// 15 * 3 = 55 and screen row 9 + 4 = 13. The two marker cells are directly to its left.
int ScreenColOf(int k) { return 10 + 15 * ((k - 1) / 10); }
int ScreenRowOf(int k) { return 9 + (k - 1) % 10; }

// The row drawn under the cursor (light grey background), 0 for none.
int CursorRow() {
  // All fifty rows are searched even after a hit, so a row that kept its cursor colours after a
  // move is reported as well. Only the background bits count, which makes the text colour
  // irrelevant.
  int found = 0;
  for (int k = 1; k <= 50; ++k)
    if ((dos::ScreenCell(ScreenColOf(k) + 1, ScreenRowOf(k)).attr & 0x70) == 0x70) {
      EXPECT_EQ(found, 0) << "two rows under the cursor";
      found = k;
    }
  return found;
}

std::vector<int> SelectedRows() {
  std::vector<int> v;
  for (int k = 1; k <= 50; ++k)
    if (ModuleCatalogue[k].Selected != 0) v.push_back(k);
  return v;
}

struct MoveCase {
  const char* name;
  std::vector<int> filled;
  std::string keys;
  std::vector<int> selected;
  int bells;
  int cursor;
};

TEST(SelectModules, MovesAndMarks) {
  // A move that would leave the grid beeps and stays. A move onto an empty row goes back to the
  // nearest filled row before it, without a beep: with rows 1, 2, 3, 13 and 14 filled, right from
  // 2 aims at 12 and ends on 3. With no module at all the cursor falls back to row 1.
  const MoveCase cases[] = {
      {"right from 15 aims at empty 25, falls back to 23",
       FirstN(23),
       Times(kDown, 14) + kRight,
       {},
       0,
       23},
      {"down from 23 falls back without a beep", FirstN(23), Times(kDown, 22) + kDown, {}, 0, 23},
      {"plus on the last module marks it and stays",
       FirstN(23),
       Times(kDown, 22) + "+",
       {23},
       0,
       23},
      {"plus twice unmarks", FirstN(5), "+" + kUp + "+", {}, 0, 2},
      {"plus moves on", FirstN(5), "++", {1, 2}, 0, 3},
      {"right from 40 to 50", FirstN(50), Times(kRight, 3) + Times(kDown, 9) + kRight, {}, 0, 50},
      {"right on 41-50 beeps", FirstN(50), Times(kRight, 4) + kRight + kDown + kRight, {}, 2, 42},
      {"left on 1-10 beeps", FirstN(50), kLeft + Times(kDown, 9) + kLeft, {}, 2, 10},
      {"up on 1 beeps", FirstN(50), kUp, {}, 1, 1},
      {"down on 50 beeps", FirstN(50), Times(kRight, 4) + Times(kDown, 9) + kDown, {}, 1, 50},
      {"plus on 50 stays", FirstN(50), Times(kRight, 4) + Times(kDown, 9) + "+", {50}, 0, 50},
      {"up from the top of a column", FirstN(50), kRight + kUp, {}, 0, 10},
      {"down from the bottom of a column", FirstN(50), Times(kDown, 10), {}, 0, 11},
      {"Enter, letters and other keys do nothing", FirstN(5), "\rxH\0S"s + "K", {}, 0, 1},
      {"gap: down stops before it", {1, 2, 3, 13, 14}, Times(kDown, 5), {}, 0, 3},
      {"gap: a move of ten lands beyond it",
       {1, 2, 3, 13, 14},
       Times(kDown, 2) + kRight,
       {},
       0,
       13},
      {"gap: a move of ten onto an empty row falls back",
       {1, 2, 3, 13, 14},
       kDown + kRight,
       {},
       0,
       3},
      {"empty catalogue: plus beeps and marks nothing", {}, "+" + kDown + kRight + "+", {}, 2, 1},
      {"empty catalogue: up and left beep", {}, kUp + kLeft, {}, 2, 1},
  };
  for (const auto& c : cases) {
    Catalogue(c.filled);
    Start(c.keys);
    // Esc would clear the window, so the keys simply run out and the grid remains on the screen
    // for the checks below.
    EXPECT_THROW(zorva::SelectModules(), dos::HaltRequest) << c.name;  // keys run dry
    EXPECT_EQ(SelectedRows(), c.selected) << c.name;
    EXPECT_EQ(dos::testing::Bells(), c.bells) << c.name;
    EXPECT_EQ(CursorRow(), c.cursor) << c.name;
    // "^C" lands on the cursor's first marker cell.
    EXPECT_EQ(dos::ScreenCell(ScreenColOf(c.cursor) - 2, ScreenRowOf(c.cursor)).ch, '^') << c.name;
  }
}

TEST(SelectModules, GridCellByCell) {
  Catalogue(FirstN(12));
  // Mark 1 (on to 2), right to 12, mark it (on to 13, back to 12), up to 11.
  Start("+" + kRight + "+" + kUp);
  EXPECT_THROW(zorva::SelectModules(), dos::HaltRequest);
  EXPECT_EQ(SelectedRows(), (std::vector<int>{1, 12}));
  // Window positions of the grid: five columns of ten, 15 apart.
  struct Anchor {
    int row, col, line;
  } anchors[] = {{1, 8, 4},   {2, 8, 5},   {10, 8, 13}, {11, 23, 4}, {20, 23, 13},
                 {21, 38, 4}, {35, 53, 8}, {41, 68, 4}, {50, 68, 13}};
  // These positions count from the corner of the work window, which starts at screen column 3 and
  // row 6. Row 35 with 53 and 8 is thus column 55 and row 13 on the screen, in agreement with
  // ScreenColOf and ScreenRowOf.
  for (const Anchor& a : anchors) {
    EXPECT_EQ(ModuleCatalogue[a.row].ScreenCol, a.col) << a.row;
    EXPECT_EQ(ModuleCatalogue[a.row].ScreenRow, a.line) << a.row;
  }
  // Screen columns 3-78 (the work window) of a screen row.
  auto cells = [](int row) {
    std::string r;
    for (int c = 3; c <= 78; ++c) r += static_cast<char>(dos::ScreenCell(c, row).ch);
    return r;
  };
  auto attrs = [](int row) {
    std::string r;
    for (int c = 3; c <= 78; ++c) r += static_cast<char>(dos::ScreenCell(c, row).attr);
    return r;
  };
  const std::string tick = dos::String("√"_cp).str();
  // The expected text and colours of each screen row are built from the blank window, then the
  // five names are laid over it. Strings start at screen column 3, so index 7 is column 10.
  for (int r = 1; r <= 10; ++r) {
    std::string text(76, ' ');
    std::string colours(76, '\x1F');  // the cleared window
    for (int g = 0; g < 5; ++g) {
      int k = 10 * g + r;
      int name = 7 + 15 * g;  // index of the name's first cell
      text.replace(name, 8, k <= 12 ? NameOf(k) : std::string(8, ' '));
      colours.replace(name, 8, 8, '\x17');
      // A marked row is white on blue over ten cells: marker, gap and name. An unmarked row has
      // the light grey text only on its name, as long as the cursor has not been there.
      if (k == 1 || k == 12) {  // marked, not under the cursor
        text.replace(name - 2, 1, tick);
        colours.replace(name - 2, 10, 10, '\x1F');
      }
      // When the cursor leaves a row, its marker cells are redrawn in the row's own colour too.
      // Row 2 was visited and left, so they differ from those of row 3, which still have the
      // colour of the cleared window.
      if (k == 2) colours.replace(name - 2, 2, 2, '\x17');  // drawn once under the cursor
      if (k == 11) {  // under the cursor, not marked; "^C" over the marker
        text.replace(name - 2, 2, "^C");
        colours.replace(name - 2, 10, 10, '\x71');
      }
    }
    EXPECT_EQ(cells(8 + r), text) << r;
    EXPECT_EQ(attrs(8 + r), colours) << r;
  }
  EXPECT_EQ(cells(8), std::string(76, ' '));
  EXPECT_EQ(cells(19), std::string(76, ' '));
  EXPECT_EQ(dos::testing::ScreenRow(23).substr(3, 11 + 58),
            std::string(11, ' ') + "Auswahl mit Cursortasten, Markieren mit [+], Fertig: [ESC]");
}

TEST(SelectModules, EscClearsAndSetsTheFlag) {
  // In the third case rows 1 and 2 are marked and only 1 is unmarked again, so the flag must be
  // false. In the fourth the only mark is taken back, and the flag must be true: the marks at Esc
  // decide, not the keys pressed before.
  struct {
    std::string keys;
    bool noneSelected;
  } cases[] = {{"\x1b", true},
               {"+\x1b", false},
               {"++" + kUp + kUp + "+\x1b", false},
               {"+" + kUp + "+\x1b", true}};
  for (const auto& c : cases) {
    Catalogue(FirstN(3));
    Start(c.keys);
    zorva::SelectModules();
    EXPECT_EQ(zorva::NoModuleSelected, c.noneSelected) << c.keys;
    for (int r = 6; r <= 21; ++r)
      for (int col = 3; col <= 78; ++col) {
        ASSERT_EQ(dos::ScreenCell(col, r).ch, ' ') << r << " " << col;
        // Only the background is compared, since the text colour depends on the row drawn last,
        // which the next test covers.
        ASSERT_EQ(dos::ScreenCell(col, r).attr & 0xF0, 0x10);
      }
    // Position 1,1 is relative to the work window, which must still be set when the caller goes
    // on.
    EXPECT_EQ(dos::WhereX(), 1);
    EXPECT_EQ(dos::WhereY(), 1);
    EXPECT_EQ(dos::CurrentWindow().x1, 3);
    EXPECT_EQ(dos::testing::PendingKeys(), 0u);
  }
  // Never set back to true here.
  Catalogue(FirstN(3));
  Start("\x1b");
  // Nothing is marked here and the flag still stays false, so a caller has to set it to true
  // before each selection.
  zorva::NoModuleSelected = false;
  zorva::SelectModules();
  EXPECT_FALSE(zorva::NoModuleSelected);
}

// Esc leaves the colours of the row drawn last, and the window is cleared in
// them: light grey on blue after an unmarked row, white on blue after a marked one.
TEST(SelectModules, EscClearsInTheColoursOfTheLastRow) {
  struct {
    std::string keys;
    std::uint8_t attr;
  } cases[] = {{"\x1b", 0x17}, {"+" + kUp + "\x1b", 0x1F}, {"+\x1b", 0x17}};
  // A plus also moves the cursor on. "+" then Esc therefore ends on the unmarked row 2 and clears
  // in 0x17, while the extra up key returns to the marked row 1 and gives 0x1F.
  for (const auto& c : cases) {
    Catalogue(FirstN(3));
    Start(c.keys);
    zorva::SelectModules();
    EXPECT_EQ(dos::TextAttr(), c.attr) << c.keys;
    for (int r = 6; r <= 21; ++r)
      for (int col = 3; col <= 78; ++col)
        ASSERT_EQ(dos::ScreenCell(col, r).attr, c.attr) << c.keys << " " << r << " " << col;
  }
}

// The one bell comes from the plus on an empty row. The down key adds none, because it only falls
// back to row 1.
TEST(SelectModules, EmptyCatalogueShowsTheEmptyGridAndEscLeaves) {
  Catalogue({});
  Start("+" + kDown + "\x1b");
  zorva::SelectModules();
  EXPECT_TRUE(zorva::NoModuleSelected);
  EXPECT_TRUE(SelectedRows().empty());
  EXPECT_EQ(dos::testing::Bells(), 1);
}

}  // namespace
