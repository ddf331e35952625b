// RunExternal: the split at the first blank, a child that runs and the
// redraw after it, a start that fails and its message.
#include <gtest/gtest.h>

#include <string>

#include "dos/console.h"
#include "dos/program.h"
#include "dos/testing/testing.h"
#include "support/screen_checks.h"
#include "test_program_site.h"
#include "zorva/zorva.h"

namespace {

using namespace zorva_test;
using dos::testing::AttrRow;
using dos::testing::ScreenRow;

using dos::testing::Repeat;

void Frame(const std::string& keys = {}) {
  dos::testing::StartHeadless(keys);
  screen::InitScreenUnit();
  screen::PRGNAME = "Softwarekommissionierung (ZORVA) V 1.0";
  screen::DrawFrame();
}

TEST(RunExternal, SplitsAtTheFirstBlank) {
  struct {
    std::string commandLine;
    std::string seen;  // argument count and arguments as the child got them
  } cases[] = {
      {"ARGS.SH", "0|||"},           {"ARGS.SH eins", "1|eins||"}, {"ARGS.SH ", "0|||"},
      {"ARGS.SH a  b c", "3|a|b|c"}, {"args.sh /X", "1|/X||"},
  };
  for (const auto& c : cases) {
    TempSite site;
    site.PutScript("ARGS.SH", "echo \"$#|$1|$2|$3\" > SEEN.TXT\n");
    site.Enter();
    Frame();
    zorva::RunExternal(dos::String(c.commandLine));
    EXPECT_EQ(site.Get("SEEN.TXT"), c.seen + "\n") << c.commandLine;
    EXPECT_EQ(dos::testing::Bells(), 0) << c.commandLine;
  }
}

TEST(RunExternal, RedrawsTheFrameAfterTheChild) {
  TempSite site;
  // A child that fails counts as run.
  site.PutScript("TOOL.EXE", "pwd > WHERE.TXT\nexit 3\n");
  site.Enter();
  Frame();
  // The screen as the caller left it, dirtied a little.
  dos::WriteLn("Inhalt des Arbeitsfensters");
  screen::ShowStatus("Ausführen des externen Programms TOOL.EXE"_cp);
  dos::TextColor(4);
  dos::TextBackground(3);
  zorva::RunExternal(dos::String("TOOL.EXE"));
  EXPECT_TRUE(site.Has("WHERE.TXT"));

  // Exactly a fresh frame with an empty work window.
  std::string rows[25], attrs[25];
  for (int r = 1; r <= 25; ++r) rows[r - 1] = ScreenRow(r), attrs[r - 1] = AttrRow(r);
  // Blank cells of the frame take the text colour in force at the redraw.
  dos::testing::StartHeadless();
  screen::InitScreenUnit();
  screen::PRGNAME = "Softwarekommissionierung (ZORVA) V 1.0";
  dos::TextColor(4);
  screen::DrawFrame();
  dos::ClrScr();
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(rows[r - 1], ScreenRow(r)) << r;
    EXPECT_EQ(attrs[r - 1], AttrRow(r)) << r;
  }
  EXPECT_EQ(ScreenRow(3).substr(3, 3 + 11 + 38),
            "   VELM EDV - Softwarekommissionierung (ZORVA) V 1.0");
  EXPECT_EQ(attrs[7].substr(4, 76 * 2), Repeat("1F", 76));  // cleared white on blue
}

TEST(RunExternal, RedrawStateAfterTheChild) {
  TempSite site;
  site.PutScript("TOOL.EXE", "exit 0\n");
  site.Enter();
  Frame();
  dos::GotoXY(5, 5);
  zorva::RunExternal(dos::String("TOOL.EXE"));
  EXPECT_TRUE(testsupport::WindowAndCursor({3, 6, 78, 21}, 1, 1, 0x1F));
  bool waited = false;
  for (const auto& e : dos::testing::SoundEvents()) waited |= e == "delay 100";
  EXPECT_TRUE(waited);
}

// Row 23 with a failure message: the first 75 characters of blanks and text.
std::string StatusRow(const std::string& message, int leading) {
  std::string shown = (std::string(static_cast<std::size_t>(leading), ' ') + message).substr(0, 75);
  shown.resize(78, ' ');
  return "║" + shown + "║";
}

TEST(RunExternal, FailedStartShowsTheMessageAndWaitsForEnter) {
  const std::string tail = " wurde abgebrochen. [ENTER]";
  struct {
    const char* name;
    std::string commandLine;
    int leading;  // the message starts in screen column 2 + leading
    std::string shown;
  } cases[] = {
      {"missing DRUCKEN.EXE: 56 characters from column 14", "DRUCKEN.EXE", 12,
       "Externes Programm DRUCKEN.EXE" + tail},
      {"18 characters: 63 from column 10", "PROG1234.EXE /A /B", 8,
       "Externes Programm PROG1234.EXE /A /B" + tail},
      {"26 characters: 71, still whole", "MISSING1.EXE ARGUMENT12345", 4,
       "Externes Programm MISSING1.EXE ARGUMENT12345" + tail},
      {"27 characters: the end is lost", "MISSING1.EXE ARGUMENT123456", 4,
       ("Externes Programm MISSING1.EXE ARGUMENT123456" + tail).substr(0, 71)},
      {"very long: cut to 75", "MISSING1.EXE " + std::string(100, 'a'), 2,
       ("Externes Programm MISSING1.EXE " + std::string(100, 'a')).substr(0, 73)},
      {"leading blank: empty program part", " TOOL.EXE", 13, "Externes Programm  TOOL.EXE" + tail},
      {"a directory", "SUB", 16, "Externes Programm SUB" + tail},
      {"a file without extension", "TOOL", 15, "Externes Programm TOOL" + tail},
      {"not executable", "DATA.EXE", 13, "Externes Programm DATA.EXE" + tail},
      {"missing path", "NOWHERE\\X.EXE", 11, "Externes Programm NOWHERE\\X.EXE" + tail},
      {"program part over 79 characters", std::string(80, 'P'), 2,
       ("Externes Programm " + std::string(80, 'P')).substr(0, 73)},
      {"argument part over 126 characters", "TOOL.EXE " + std::string(127, 'a'), 2,
       ("Externes Programm TOOL.EXE " + std::string(127, 'a')).substr(0, 73)},
  };
  for (const auto& c : cases) {
    TempSite site;
    site.PutScript("TOOL.EXE", "touch RAN.TXT\n");
    site.PutScript("TOOL", "touch RAN.TXT\n");
    site.Put("DATA.EXE", "no program");
    fs::create_directory(site.c() / "SUB");
    site.Enter();
    Frame(
        "ab\b\x1b"
        "c\r");
    dos::WriteLn("Inhalt");
    dos::GotoXY(3, 4);
    screen::ShowStatus("Vorige Meldung");
    zorva::RunExternal(dos::String(c.commandLine));
    EXPECT_EQ(ScreenRow(23), StatusRow(c.shown, c.leading)) << c.name;
    EXPECT_EQ(AttrRow(23).substr(2, 77 * 2), Repeat("1C", 77)) << c.name;
    EXPECT_EQ(dos::testing::Bells(), 1) << c.name;
    // The line is read with echo in the work window, which is not redrawn.
    EXPECT_EQ(ScreenRow(6).substr(0, 3 + 7), "║ Inhalt") << c.name;
    EXPECT_EQ(ScreenRow(9).substr(0, 3 + 7), "║   ac  ") << c.name;
    EXPECT_EQ(dos::WhereX(), 1) << c.name;
    EXPECT_EQ(dos::WhereY(), 5) << c.name;
    EXPECT_EQ(dos::testing::PendingKeys(), 0u) << c.name;
    EXPECT_FALSE(site.Has("RAN.TXT")) << c.name;
  }
}

}  // namespace
