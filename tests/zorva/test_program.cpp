// Whole runs of ZORVA.EXE on the headless console in a temporary
// installation; the screen dump and the files are compared.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dos/testing/testing.h"
#include "dos/text.h"
#include "test_program_site.h"

namespace {

using namespace zorva_test;

// The exit code is -1 if the run did not end normally. Both row lists stay empty when the dump
// does not have its 51 lines, so tests check the size before they index the rows.
struct RunResult {
  int exitCode;
  std::vector<std::string> rows;   // 25 screen rows, UTF-8
  std::vector<std::string> attrs;  // 25 attribute rows, hex
};

class Installation : public TempSite {
 public:
  // The program directory C:\ZORVA holds ZORVA.INI, DRUCKEN.EXE, ZV1 and ZV2.
  Installation() {
    fs::create_directory(prog());
    fs::create_directory(prog() / "ZV1");
    fs::create_directory(prog() / "ZV2");
    fs::create_directory(c() / "LIB");
    fs::create_directory(root() / "b");
    // A: and B: lead to the same host directory, so a delivered file turns up in "b" whichever of
    // the two drives was used. Only B: is given a capacity.
    WriteHostFile(map(), "C:    " + c().string() + "\n" + "A:    " + (root() / "b").string() +
                             "\nB:    " + (root() / "b").string() + " capacity=1228800\n" +
                             "LPT1  " + (root() / "lpt1.prn").string() + "\nLPT2  " +
                             (root() / "lpt2.prn").string() + "\n");
    // Stand-ins for the printing program and a final program.
    PutScript("ZORVA/DRUCKEN.EXE", "echo \"$#\" >> DRUCKEN.RAN\n");
    // Both scripts append, so the number of lines in a .RAN file is the number of runs.
    // DRUCKEN.RAN records the argument count, FINAL.RAN the arguments themselves.
    PutScript("ZORVA/FINAL.EXE", "echo \"$*\" >> FINAL.RAN\n");
  }
  fs::path prog() const { return c() / "ZORVA"; }
  void PutProg(const std::string& name, std::string_view bytes) const {
    WriteHostFile(prog() / name, bytes);
  }
  std::string GetProg(const std::string& name) const { return ReadHostFile(prog() / name); }
  bool HasProg(const std::string& name) const { return fs::exists(prog() / name); }

  // Runs the program once with the keys as its whole standard input. When they are used up the
  // input is at its end, which the program takes as Ctrl-Break; tests use this to stop at a chosen
  // screen. Files stay between calls, so a second run on the same site sees what the first one
  // left.
  RunResult Start(const std::string& keys) const {
    WriteHostFile(root() / "keys", keys);
    fs::path dump = root() / "screen.txt";
    // An old dump must go first, or a run that writes none would be judged by the screen of the
    // run before.
    fs::remove(dump);
    // The cd makes the program directory the current one, where the program looks for ZORVA.INI
    // and where the scripts leave their .RAN files. Normal and error output go to stdout.txt,
    // which failure messages quote.
    std::string cmd = "cd '" + prog().string() + "' && DOS_CONSOLE=headless DOSDRIVES='" +
                      map().string() + "' DOS_SCREEN_DUMP='" + dump.string() + "' " ZORVA_EXE +
                      " < '" + (root() / "keys").string() + "' > '" +
                      (root() / "stdout.txt").string() + "' 2>&1";
    int status = std::system(cmd.c_str());
    RunResult r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}, {}};
    std::string text = ReadHostFile(dump);
    std::size_t start = 0;
    std::vector<std::string> lines;
    // A final line break adds no empty line, and a last line without one is still kept: "a\nb\n"
    // and "a\nb" both give two lines.
    while (start < text.size()) {
      std::size_t nl = text.find('\n', start);
      if (nl == std::string::npos) nl = text.size();
      lines.push_back(text.substr(start, nl - start));
      start = nl + 1;
    }
    // The dump is 25 text rows, a line "--" and 25 attribute rows. EXPECT is used because ASSERT
    // returns without a value and cannot stand in a function that returns one.
    EXPECT_EQ(lines.size(), 51u) << ReadHostFile(root() / "stdout.txt");
    if (lines.size() == 51) {
      r.rows.assign(lines.begin(), lines.begin() + 25);
      EXPECT_EQ(lines[25], "--");
      r.attrs.assign(lines.begin() + 26, lines.end());
    }
    return r;
  }
};

IniSettings Settings() {
  IniSettings s;
  s.workDir = "\\ZORVA";
  return s;
}

using dos::testing::Repeat;

// Index 0 is screen row 1. Rows 1 to 24 carry the frame, and row 25 lies below it and is blank.
// Every row is 80 cells wide, though the line characters take several bytes each in UTF-8.
std::vector<std::string> FrameRows() {
  const std::string side = "║" + std::string(78, ' ') + "║";
  std::vector<std::string> rows(25, side);
  rows[0] = "╔" + Repeat("═", 78) + "╗";
  rows[2] = "║   VELM EDV - Softwarekommissionierung (ZORVA) V 1.0" + std::string(26, ' ') + "║";
  rows[4] = "╠" + Repeat("═", 78) + "╣";
  rows[21] = "╟" + Repeat("─", 78) + "╢";
  rows[23] = "╚" + Repeat("═", 78) + "╝";
  rows[24] = std::string(80, ' ');
  return rows;
}

std::string StatusRow(const std::string& text) {
  // The length is taken after conversion from UTF-8, where an umlaut counts as one cell; counted
  // in bytes, the right border would move. "Bitte geben Sie ein ..." has 23 characters: (80 - 23)
  // / 2 = 28 blanks go before it and 78 - 28 - 23 = 27 after it.
  int n = (80 - static_cast<int>(dos::FromUtf8(text).size())) / 2;
  std::string cells = std::string(static_cast<std::size_t>(n), ' ') + text;
  return "║" + cells +
         std::string(78 - static_cast<std::size_t>(n) - dos::FromUtf8(text).size(), ' ') + "║";
}

TEST(ZorvaProgram, WithoutIniFiveLinesPromptAndExitZero) {
  Installation site;
  // Enter for the title box, then the input ends at the prompt: Ctrl-Break.
  RunResult r = site.Start("Hallo\r");
  // End of input at the prompt acts as Ctrl-Break: "^C" is echoed in row 11 and the exit code is
  // 255.
  EXPECT_EQ(r.exitCode, 255);
  ASSERT_EQ(r.rows.size(), 25u);
  std::vector<std::string> expected = FrameRows();
  expected[7] = "║    Die Datei ZORVA.INI konnte im Programmverzeichnis nicht geöffnet werden.  ║";
  expected[9] = "║    Das Programm wird angehalten." + std::string(45, ' ') + "║";
  expected[10] = "║ ^C" + std::string(75, ' ') + "║";
  expected[22] = StatusRow("Weiter: Beliebige Taste drücken ...");
  for (int i = 0; i < 25; ++i) EXPECT_EQ(r.rows[i], expected[i]) << i + 1;
  // An attribute is two hex digits per cell. Skipping two digits leaves out the left border, and
  // 77 cells cover columns 2 to 78.
  EXPECT_EQ(r.attrs[22].substr(2, 77 * 2), Repeat("1C", 77));

  // A key ends it with exit code 0; the screen stays as it is, prompt cleared.
  r = site.Start("\rx");
  EXPECT_EQ(r.exitCode, 0);
  expected[10] = "║" + std::string(78, ' ') + "║";
  expected[22] = "║" + std::string(78, ' ') + "║";
  for (int i = 0; i < 25; ++i) EXPECT_EQ(r.rows[i], expected[i]) << i + 1;
  // The program stops before it writes the customer file or starts the printing program. As both
  // runs share the site, this holds for the first one too.
  EXPECT_FALSE(site.HasProg("DRUCKEN.RAN"));
  EXPECT_FALSE(site.HasProg("ZORVA.KUN"));
}

TEST(ZorvaProgram, ScreenAfterTheTitleBox) {
  Installation site;
  site.PutProg("ZORVA.INI",
               MakeIni(Settings(), {{"ZEICH", "CAD", "Zeichnen", "ZEICH\\", "", "", ""}}));
  RunResult r = site.Start("\r");
  EXPECT_EQ(r.exitCode, 255);
  ASSERT_EQ(r.rows.size(), 25u);
  std::vector<std::string> expected = FrameRows();
  std::array<std::string, 14> form = CustomerFormLines();
  form[1].replace(55, 6, "^C....");  // the first field, Ctrl-Break at its cursor
  // The 14 form lines fill screen rows 6 to 19, each 75 cells wide between one blank on the left
  // and two on the right.
  for (int i = 0; i < 14; ++i) expected[5 + i] = "║ " + form[i] + "  ║";
  expected[22] = StatusRow("Bitte geben Sie ein ...");
  for (int i = 0; i < 25; ++i) EXPECT_EQ(r.rows[i], expected[i]) << i + 1;
  EXPECT_EQ(r.attrs[0], Repeat("1C", 80));
  EXPECT_EQ(r.attrs[2], "1C171717" + Repeat("1F", 49) + Repeat("17", 26) + "1C");
  // The form begins in column 3, so offset 55 is column 58. The two cells of "^C" there have
  // attribute 1F, and the remaining four of the six-cell field keep 71.
  EXPECT_EQ(r.attrs[6],
            "1C17" + Repeat("17", 55) + "1F1F" + Repeat("71", 4) + Repeat("17", 14) + "1F171C");
  EXPECT_EQ(r.attrs[24], Repeat("17", 80));
}

TEST(ZorvaProgram, NothingMarkedRunsOnlyDrucken) {
  Installation site;
  IniSettings s = Settings();
  s.finalProgram = "FINAL.EXE X";
  site.PutProg("ZORVA.INI", MakeIni(s, {{"ZEICH", "CAD", "Zeichnen", "ZEICH\\", "", "", ""}}));
  // The first Enter closes the title box, sixteen more pass the customer fields unchanged, J
  // confirms, and Esc leaves the module selection with nothing marked.
  RunResult r = site.Start("\r" + std::string(16, '\r') + "J" + "\x1b");
  EXPECT_EQ(r.exitCode, 0) << ReadHostFile(site.root() / "stdout.txt");
  ASSERT_EQ(r.rows.size(), 25u);
  for (int i = 0; i < 25; ++i) {
    EXPECT_EQ(r.rows[i], std::string(80, ' ')) << i + 1;
    EXPECT_EQ(r.attrs[i], Repeat("07", 80)) << i + 1;
  }
  // One line with 0 means one run without arguments. The final program is configured but must not
  // start when no module is marked.
  EXPECT_EQ(site.GetProg("DRUCKEN.RAN"), "0\n");
  EXPECT_FALSE(site.HasProg("FINAL.RAN"));
  EXPECT_EQ(site.GetProg("ZORVA.KUN"),
            "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n5\r\n\r\n\r\n\r\n1\r\n2\r\n\r\n\r\n");
}

TEST(ZorvaProgram, MissingDruckenIsReportedAndTheRunEnds) {
  Installation site;
  fs::remove(site.prog() / "DRUCKEN.EXE");
  site.PutProg("ZORVA.INI",
               MakeIni(Settings(), {{"ZEICH", "CAD", "Zeichnen", "ZEICH\\", "", "", ""}}));
  // Without the Enter after the failure message the input ends there.
  RunResult r = site.Start("\r" + std::string(16, '\r') + "J" + "\x1b");
  EXPECT_EQ(r.exitCode, 255);
  ASSERT_EQ(r.rows.size(), 25u);
  EXPECT_EQ(r.rows[22], StatusRow("Externes Programm DRUCKEN.EXE wurde abgebrochen. [ENTER]"));
  // The same site runs again with one more Enter, which answers the message. The program then ends
  // with code 0 and a blank screen.
  r = site.Start("\r" + std::string(16, '\r') + "J" + "\x1b" + "\r");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.rows[22], std::string(80, ' '));
}

TEST(ZorvaProgram, MarkedModuleRunsTheFinalProgramThenDrucken) {
  Installation site;
  fs::create_directory(site.c() / "LIB" / "ZEICH");
  WriteHostFile(site.c() / "LIB" / "ZEICH" / "ZEICH.DAT", "Daten\r\n");
  IniSettings s = Settings();
  s.finalProgram = "FINAL.EXE A B";
  site.PutProg("ZORVA.INI", MakeIni(s, {{"ZEICH", "CAD", "Zeichnen", "ZEICH\\", "", "", ""}}));
  // Mark the module, then Enter for the diskette request and for its end.
  RunResult r = site.Start("\r" + std::string(16, '\r') + "J" + "+\x1b" + "\r\r");
  EXPECT_EQ(r.exitCode, 0) << ReadHostFile(site.root() / "stdout.txt");
  // The script gets what follows the program name in the configured command line, split into
  // arguments at the blanks. A single line shows a single run.
  EXPECT_EQ(site.GetProg("FINAL.RAN"), "A B\n");
  EXPECT_EQ(site.GetProg("DRUCKEN.RAN"), "0\n");
  EXPECT_TRUE(fs::exists(site.root() / "b" / "ZEICH.DAT"));
}

// The host log keeps what a later screen wipes: a stop with the program's
// own lines and the host's words, a failed program start, and every start
// and end.
TEST(ZorvaProgram, HostLogKeepsStopsAndFailedStarts) {
  Installation site;
  // The temporary stream closes at the end of the statement, so the added line is on disk before
  // the program reads the drive map.
  std::ofstream(site.map(), std::ios::app) << "LOG zorva.log\n";
  site.Start("\rx");  // no ZORVA.INI: the program stops
  fs::remove(site.prog() / "DRUCKEN.EXE");
  site.PutProg("ZORVA.INI",
               MakeIni(Settings(), {{"ZEICH", "CAD", "Zeichnen", "ZEICH\\", "", "", ""}}));
  // The last Enter answers the failed start of DRUCKEN.EXE; without it the run would end in
  // Ctrl-Break instead of exit code 0.
  site.Start("\r" + std::string(16, '\r') + "J" + "\x1b" + "\r");
  std::vector<std::string> events;
  std::istringstream log(ReadHostFile(site.root() / "zorva.log"));
  for (std::string line; std::getline(log, line);) {
    // Each line starts with a prefix of 19 characters, the program name and a bracketed part.
    // Everything through "]: " is cut off, so that only the event text is compared.
    std::size_t at = line.find(" ZORVA.EXE[");
    ASSERT_EQ(at, 19u) << line;
    events.push_back(line.substr(line.find("]: ") + 3));
  }
  // Both runs append to one log, so their events follow each other. The two message lines of the
  // stop are joined by " / ", and DOS error 2 is "file not found".
  EXPECT_EQ(events,
            (std::vector<std::string>{
                "start in C:\\ZORVA",
                "stop: Die Datei ZORVA.INI konnte im Programmverzeichnis nicht geöffnet werden. / "
                "Das Programm wird angehalten.; host: open C:\\ZORVA\\ZORVA.INI: " +
                    (site.prog() / "ZORVA.INI").string() + ": No such file or directory",
                "end, exit code 0",
                "start in C:\\ZORVA",
                "start of DRUCKEN.EXE failed with DOS error 2",
                "end, exit code 0",
            }));
}

}  // namespace
