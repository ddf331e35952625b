// ZORVA.INI: fixed lines and columns into SystemConfig and the catalogue.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/program.h"
#include "dos/testing/testing.h"
#include "test_program_site.h"
#include "zorva/zorva.h"

namespace {

using namespace zorva_test;
using zorva::Config;
using zorva::ModuleCatalogue;

// Columns count from 1 and both ends are included: 2 to 4 of "abcdefgh" is "bcd". The plain form
// has last - first + 1 characters, filled up with blanks where the line is too short, and is empty
// when last lies before first. The trimmed form drops trailing blanks only, so "  d   " becomes "
// d".
TEST(ColumnText, Cases) {
  struct {
    std::string line;
    int first, last;
    std::string plain, trimmed;
  } cases[] = {
      {"abcdefgh", 2, 4, "bcd", "bcd"},
      {"ab  d   x", 3, 8, "  d   ", "  d"},
      {"abc", 2, 6, "bc   ", "bc"},  // beyond the end: blanks
      {"abc", 5, 7, "   ", ""},
      {"abc", 4, 3, "", ""},
      {"", 1, 2, "  ", ""},
  };
  for (const auto& c : cases) {
    dos::String line(c.line);
    EXPECT_EQ(zorva::ColumnText(line, c.first, c.last).view(), c.plain) << c.line;
    EXPECT_EQ(zorva::ColumnTextTrimmed(line, c.first, c.last).view(), c.trimmed) << c.line;
  }
}

std::vector<std::string> BaseLines() {
  std::vector<IniModule> mods = {
      {"ZEICH", "CAD", "Zeichnungsverwaltung", "ZEICH\\", "INST.EXE A", "", ""},
      {"PLOT", "CAD", "Plotausgabe", "PLOT\\", "", "", ""},
  };
  std::string ini = MakeIni(IniSettings{}, mods, "\n");
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The '\n' after the last line adds no empty element, because start has then reached the size
  // and the loop ends.
  while (start < ini.size()) {
    std::size_t nl = ini.find('\n', start);
    lines.push_back(ini.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// Puts eol after every line, the last one included, so two joined pieces can be set one after the
// other with no line running into the next.
std::string Join(const std::vector<std::string>& lines, const char* eol = "\r\n") {
  std::string r;
  for (const auto& l : lines) r += l + eol;
  return r;
}

// Runs one complete reading of the given bytes. The site is local to this function, so callers
// look at the result through the globals Config and ModuleCatalogue. The file must be in place
// before the reading starts, and the frame must be drawn because the reading shows a status
// message on it.
void ReadFrom(const std::string& bytes) {
  TempSite site;
  site.Put("ZORVA.INI", bytes);
  site.Enter();
  dos::testing::StartHeadless();
  screen::InitScreenUnit();
  screen::DrawFrame();
  // Leftovers of an earlier reading must not survive.
  for (int k = 1; k <= zorva::kCatalogueRows; ++k) {
    // Nonzero values in every row make a missing reset visible; with zeros here the "work fields
    // reset" case would pass even if the reading left these fields alone.
    ModuleCatalogue[k].Selected = 1;
    ModuleCatalogue[k].ScreenCol = 9;
    ModuleCatalogue[k].ScreenRow = 9;
  }
  zorva::ReadConfiguration();
}

struct FieldCase {
  const char* name;
  int lineNo;  // 1-based line of the file to replace
  std::string content;
  // A function rather than a value, since the table is built before any file is read; it is called
  // after the reading and fetches the field from the globals then.
  std::function<std::string()> field;
  std::string expected;
};

TEST(ReadConfiguration, FixtureLines) {
  auto row = [](int k) { return &ModuleCatalogue[k]; };
  // One line is replaced in each case and the rest keep their base values, which is why some
  // expected strings hold text that the case does not set, such as "C:" before the source
  // directory. Widths are tested by overfilling: 18 characters for the final program come back as
  // 13, and 16 for the work directory as 15.
  const FieldCase cases[] = {
      {"work drive", 40, SettingLine("x", "D:"), [] { return Config.WorkDrive.str(); }, "D:"},
      {"seven-character directory", 41, SettingLine("x", "\\ZORVA1", 16),
       [] { return Config.WorkDir.str(); }, "\\ZORVA1"},
      {"sixteen characters keep fifteen", 41, SettingLine("x", "\\ABCDEFGHIJKLMNO", 16),
       [] { return Config.WorkDir.str(); }, "\\ABCDEFGHIJKLMN"},
      {"final program of 18 keeps 13", 42, SettingLine("x", "ABCDEFGHIJKLMNOPQR"),
       [] { return Config.FinalProgram.str(); }, "ABCDEFGHIJKLM"},
      {"final program with argument", 42, SettingLine("x", "ENDE.EXE 1 2"),
       [] { return Config.FinalProgram.str(); }, "ENDE.EXE 1 2"},
      {"blank final program", 42, SettingLine("x", ""), [] { return Config.FinalProgram.str(); },
       ""},
      {"source drive and dir", 44, SettingLine("x", "\\BIB\\MODULE"),
       [] { return Config.SourceDrive.str() + Config.SourceDir.str(); }, "C:\\BIB\\MODULE"},
      {"3.5 drive keeps its trailing blank", 45, SettingLine("x", "A"),
       [] { return Config.Drive35.str(); }, "A "},
      {"short drive line reads blanks", 45, std::string(32, ' ') + "A",
       [] { return Config.Drive35.str(); }, "A "},
      {"5.25 drive", 46, SettingLine("x", "F:"), [] { return Config.Drive525.str(); }, "F:"},
      {"free text in lines 1-39 and 47-53", 47, std::string(200, '#'),
       [] { return Config.Drive525.str() + ModuleCatalogue[1].Name.str(); }, "B:ZEICH   "},
      {"three-letter name keeps eight columns", 54, IniLine({"ABC", "G", "T", "D\\", "", "", ""}),
       [=] { return row(1)->Name.str(); }, "ABC     "},
      {"group keeps its blanks", 54, IniLine({"ABC", "GRUPPE", "T", "D\\", "", "", ""}),
       [=] { return row(1)->Group.str(); }, "GRUPPE      "},
      {"blank name is an empty row whatever else", 55,
       IniLine({"", "CAD", "Titel", "DIR\\", "P.EXE", "", ""}), [=] { return row(2)->Name.str(); },
       "        "},
      {"leading blanks of the title stay", 54, IniLine({"A", "G", "  Wort", "D\\", "", "", ""}),
       [=] { return row(1)->Title.str(); }, "  Wort"},
      {"full-width fields", 54,
       IniLine({"ABCDEFGH", "GGGGGGGGGGGG", std::string(29, 'T'), "DIRECTORY12\\",
                std::string(18, '1'), std::string(18, '2'), std::string(15, '3')}),
       [=] {
         // The bars keep the fields apart, so a character that slips into the neighbouring column
         // changes the result. The contents fill the widths exactly: 8, 12, 29, 12, 18, 18 and 15.
         return row(1)->Name.str() + "|" + row(1)->Group.str() + "|" + row(1)->Title.str() + "|" +
                row(1)->Directory.str() + "|" + row(1)->Program1.str() + "|" +
                row(1)->Program2.str() + "|" + row(1)->Program3.str();
       },
       "ABCDEFGH|GGGGGGGGGGGG|" + std::string(29, 'T') + "|DIRECTORY12\\|" + std::string(18, '1') +
           "|" + std::string(18, '2') + "|" + std::string(15, '3')},
      {"programs with inner blanks", 54,
       IniLine({"A", "G", "T", "D\\", "SETUP.EXE /A /B", "X.EXE", "Y.EXE 1"}),
       [=] {
         return row(1)->Program1.str() + "|" + row(1)->Program2.str() + "|" +
                row(1)->Program3.str();
       },
       "SETUP.EXE /A /B|X.EXE|Y.EXE 1"},
      {"short catalogue line: missing columns are blanks", 54, "       ABC",
       [=] {
         // Name and group come back padded to 8 and 12 blanks, while the title is trimmed to
         // nothing; this gives the two bars side by side at the end.
         return row(1)->Name.str() + "|" + row(1)->Group.str() + "|" + row(1)->Title.str() + "|";
       },
       "ABC     |            ||"},
      {"over-long line: the first 255 characters count", 54,
       IniLine({"LANG", "G", "T", "D\\", "", "", ""}) + std::string(300, 'x'),
       [=] { return row(1)->Name.str() + row(2)->Name.str(); }, "LANG    PLOT    "},
      {"binary bytes are taken as they stand", 54,
       std::string(7, ' ') + std::string("\x01\x02\xff\x80\xe1\x07\x08\x1b", 8),
       [=] { return row(1)->Name.str(); }, std::string("\x01\x02\xff\x80\xe1\x07\x08\x1b", 8)},
      {"work fields reset", 54, IniLine({"A", "G", "T", "D\\", "", "", ""}),
       [=] {
         // Row 50 is looked at too, so that the reset is shown to reach the last row although no
         // module stands there.
         return std::to_string(row(1)->Selected) + std::to_string(row(1)->ScreenCol) +
                std::to_string(row(50)->ScreenRow);
       },
       "000"},
  };
  for (const auto& c : cases) {
    // The lines are built anew for each case, so a replacement never reaches the next one.
    auto lines = BaseLines();
    lines.at(c.lineNo - 1) = c.content;
    ReadFrom(Join(lines));
    EXPECT_EQ(c.field(), c.expected) << c.name;
  }
}

TEST(ReadConfiguration, WholeFileShapes) {
  auto lines = BaseLines();
  // LF-only line ends read like CR LF.
  ReadFrom(Join(lines, "\n"));
  // Names keep their eight columns and so compare with trailing blanks; programs and titles are
  // trimmed.
  EXPECT_EQ(ModuleCatalogue[1].Name.view(), "ZEICH   ");
  EXPECT_EQ(ModuleCatalogue[1].Program1.view(), "INST.EXE A");
  EXPECT_EQ(ModuleCatalogue[2].Title.view(), "Plotausgabe");
  EXPECT_EQ(Config.Drive35.view(), "A:");

  // Lines after 103 change nothing.
  auto longer = lines;
  for (int i = 0; i < 20; ++i) longer.push_back(IniLine({"EXTRA", "G", "T", "D\\", "", "", ""}));
  ReadFrom(Join(longer));
  // Row 3 would show "EXTRA" if added lines filled free rows, and row 50 would if they overwrote
  // the last one.
  EXPECT_EQ(ModuleCatalogue[3].Name.view(), "        ");
  EXPECT_EQ(ModuleCatalogue[50].Name.view(), "        ");

  // A file that ends early: the missing lines are blank, not repeated.
  auto shorter = std::vector<std::string>(lines.begin(), lines.begin() + 55);
  ReadFrom(Join(shorter));
  EXPECT_EQ(ModuleCatalogue[2].Name.view(), "PLOT    ");
  EXPECT_EQ(ModuleCatalogue[3].Name.view(), "        ");
  EXPECT_EQ(ModuleCatalogue[3].Title.view(), "");

  // A Ctrl-Z in the middle ends the file there.
  auto cut = Join(std::vector<std::string>(lines.begin(), lines.begin() + 54)) + "\x1a" +
             Join(std::vector<std::string>(lines.begin() + 54, lines.end()));
  // The PLOT line still follows the Ctrl-Z in the file, so an empty row 2 shows that reading
  // stopped at that byte and not at the physical end.
  ReadFrom(cut);
  EXPECT_EQ(ModuleCatalogue[1].Name.view(), "ZEICH   ");
  EXPECT_EQ(ModuleCatalogue[2].Name.view(), "        ");

  // An empty file: every value empty, every row empty.
  ReadFrom("");
  // Trimmed fields become empty strings, but fields of fixed width come back as blanks: two for a
  // drive, eight for a name, twelve for a group.
  EXPECT_EQ(Config.WorkDrive.view(), "");
  EXPECT_EQ(Config.Drive35.view(), "  ");
  EXPECT_EQ(ModuleCatalogue[1].Name.view(), "        ");
  EXPECT_EQ(ModuleCatalogue[1].Group.view(), "            ");

  // The status message is gone afterwards; the work window cursor is home.
  EXPECT_EQ(dos::testing::ScreenRow(23), "║" + std::string(78, ' ') + "║");
  EXPECT_EQ(dos::WhereX(), 1);
  EXPECT_EQ(dos::WhereY(), 1);
}

TEST(ReadConfiguration, MissingFileStopsAfterTheMessage) {
  TempSite site;
  site.Enter();
  // The single key answers the prompt after the message; the checks below find it used up and row
  // 23 cleared again.
  dos::testing::StartHeadless("x");
  screen::InitScreenUnit();
  screen::PRGNAME = "Softwarekommissionierung (ZORVA) V 1.0";
  screen::DrawFrame();
  try {
    zorva::ReadConfiguration();
    // Reached only when the reading returns normally; the program's halt arrives here as an
    // exception that carries the exit code.
    FAIL() << "did not stop";
  } catch (const dos::HaltRequest& h) {
    EXPECT_EQ(h.code, 0);
  }
  using dos::testing::ScreenRow;
  const std::string blank = "║" + std::string(78, ' ') + "║";
  EXPECT_EQ(ScreenRow(6), blank);
  EXPECT_EQ(ScreenRow(7), blank);
  EXPECT_EQ(ScreenRow(8),
            "║ " +
                std::string(
                    "   Die Datei ZORVA.INI konnte im Programmverzeichnis nicht geöffnet werden.") +
                "  ║");
  EXPECT_EQ(ScreenRow(9), blank);
  EXPECT_EQ(ScreenRow(10), "║    Das Programm wird angehalten." + std::string(45, ' ') + "║");
  EXPECT_EQ(ScreenRow(11), blank);
  EXPECT_EQ(ScreenRow(23), blank);  // the prompt went with the key
  EXPECT_EQ(dos::testing::Bells(), 1);
  EXPECT_EQ(dos::testing::PendingKeys(), 0u);
  // A missing ZORVA.INI is not created on the way out.
  EXPECT_TRUE(fs::is_empty(site.c()));
}

TEST(ReadConfiguration, MissingFileShowsThePrompt) {
  TempSite site;
  site.Enter();
  // With no key in the script, the wait for one ends in HaltRequest before the prompt is cleared,
  // so its text can still be read on row 23. The 35 characters stand centred in 78 columns, with
  // 22 blanks on the left and 21 on the right.
  dos::testing::StartHeadless();
  screen::InitScreenUnit();
  screen::DrawFrame();
  EXPECT_THROW(zorva::ReadConfiguration(), dos::HaltRequest);
  EXPECT_EQ(dos::testing::ScreenRow(23), "║" + std::string(22, ' ') +
                                             "Weiter: Beliebige Taste drücken ..." +
                                             std::string(21, ' ') + "║");
}

}  // namespace
