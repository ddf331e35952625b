// Whole runs of ZORVA.EXE on a temporary installation: the diskettes and the
// hand-over files ZORVA.AZ, ZORVA.ETI and ZORVA.LS, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_run_site.h"

namespace {

using namespace zorva_test;

// Closes the first and second file entry of a row in ZORVA.AZ. The third entry ends in two blanks
// and the line break instead, so the expected texts use kBar at most twice a row.
const std::string kBar = "   \xB3";
const std::string kHead = "---------------\r\n\r\n";

// Marks rows 1 to n with "+" (each moves the cursor on).
std::string Mark(int n) { return std::string(static_cast<std::size_t>(n), '+'); }

// With Esc as the only selection key no group is formed, so neither drive receives a file.
// ZORVA.LS is still written, with a count of 0 and no module lines under it.
TEST(CommissioningRun, NoModuleMarkedRequestsNoDiskette) {
  RunSite site;
  site.Ini({{"ZEICH", "CAD", "Zeichnungsverwaltung", "ZEICH\\", "", "", ""}});
  site.Lib("ZEICH/ZEICH.EXE", "zeich", "1993-03-05 08:04:06");
  RunOutcome r = site.Run(KeysToRun("", ""));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(site.Get("ZORVA.AZ"), "");
  EXPECT_EQ(site.Get("ZORVA.ETI"), "");
  EXPECT_EQ(site.Get("ZORVA.LS"), " 0 Disketten mit folgendem Inhalt:\r\n");
  EXPECT_EQ(RunSite::Listing(site.a()), "");
  EXPECT_EQ(RunSite::Listing(site.b()), "");
  // The title box's bell, the redraw after DRUCKEN and the closing pause.
  EXPECT_EQ(r.sound, (std::vector<std::string>{"bell", "delay 100", "delay 1000"}));
}

// Groups in stretches, the later of two equal names winning, a generated file,
// a module without files, an unmarked module and left-overs of an earlier run.
TEST(CommissioningRun, GroupsInStretchesOnThreeAndAHalfInchDiskettes) {
  // ZEICH and PLOT stand next to each other and share one CAD group. TEXT ends that stretch, so
  // BEMA, though also CAD, opens a third group with its own diskette, heading and label. Sorting
  // the modules by group name would merge the two CAD blocks and break the counts below.
  RunSite site;
  site.Ini({
      {"ZEICH", "CAD", "Zeichnungsverwaltung", "ZEICH\\", "", "", ""},
      {"PLOT", "CAD", "Plotausgabe", "PLOT\\", "", "", ""},
      {"TEXT", "TEXT", "Textverarbeitung", "TEXT\\", "GEN.EXE ARG EINS", "", ""},
      {"BEMA", "CAD", "Bema\xE1ung", "BEMA\\", "", "", ""},
      {"LEER", "LEER", "Leeres Modul", "LEER\\", "MARK.EXE", "", ""},
      {"NICHT", "NICHT", "Nicht bestellt", "NICHT\\", "", "", ""},
  });
  site.Lib("ZEICH/ZEICH.EXE", "zeich", "1993-03-05 08:04:06");
  // Both CAD modules bring a COMMON.DAT. PLOT comes after ZEICH in the catalogue, so its copy must
  // replace the one already collected, which the bytes on A: and the 1994 stamp in ZORVA.AZ both
  // show.
  site.Lib("ZEICH/COMMON.DAT", "from zeich", "1993-03-05 08:00:00");
  site.Lib("PLOT/PLOT.EXE", "plot", "1994-11-30 17:45:10");
  site.Lib("PLOT/COMMON.DAT", "from plot", "1994-12-01 09:30:02");
  // The odd second is deliberate input for the listing: DOS file times count in steps of two
  // seconds, so 03:04:05 comes out as 03:04:04 in ZORVA.AZ. The other library stamps have even
  // seconds and come through unchanged.
  site.Lib("TEXT/TEXT.EXE", "text", "1995-01-02 03:04:05");
  fs::permissions(site.c() / "LIB/TEXT/TEXT.EXE",
                  fs::perms::owner_read);  // read-only in the library
  site.Lib("BEMA/BEMA.EXE", "bema", "1996-07-08 22:33:44");
  // The module directory exists but holds nothing. MARK.EXE must run all the same, and the module
  // must cost no diskette, no heading in ZORVA.AZ and no label.
  fs::create_directories(site.c() / "LIB/LEER");
  site.Lib("NICHT/NICHT.EXE", "nicht", "1996-07-08 22:33:44");
  // GEN.EXE adds a file to the staged module; MARK.EXE notes that it ran.
  site.Script(
      "GEN.EXE",
      "printf '%s\\r\\n' \"$@\" > ZV1/GEN.TXT\ntouch -d '1994-06-07 10:11:12' ZV1/GEN.TXT\n");
  // The relative names in both scripts show the directory they start in: MARK.TXT is later read
  // from the program directory, and GEN.EXE reaches the staging directory as ZV1.
  site.Script("MARK.EXE", "echo ran > MARK.TXT\n");
  // One file is left in each work directory, because both have to be emptied before use. If either
  // survived, it would turn up in the exact listing of A: or in those of ZV1 and ZV2 below.
  WriteHostFile(site.prog() / "ZV1" / "OLD1.TMP", "left over");
  WriteHostFile(site.prog() / "ZV2" / "OLD2.TMP", "left over");

  // Three groups go to diskette: a request and a finished box each.
  RunOutcome r = site.Run(KeysToRun("3", Mark(5)) + Repeat("\r\r", 3));
  EXPECT_EQ(r.exitCode, 0);
  // Nobody changes the diskette between the groups here, so the files of all three end up in the
  // one host directory behind A:. GEN.TXT holds one line for each argument, which shows that "ARG
  // EINS" was split into two.
  EXPECT_EQ(RunSite::Listing(site.a()),
            "BEMA.EXE=bema\nCOMMON.DAT=from plot\nGEN.TXT=ARG\r\nEINS\r\n\nPLOT.EXE=plot\n"
            "TEXT.EXE=text\nZEICH.EXE=zeich\n");
  EXPECT_EQ(RunSite::Listing(site.b()), "");
  EXPECT_EQ(RunSite::Listing(site.prog() / "ZV1"), "");
  EXPECT_EQ(RunSite::Listing(site.prog() / "ZV2"), "");
  EXPECT_EQ(site.Get("MARK.TXT"), "ran\n");
  // The copy and the later clearing of the work directories must not touch the source, so the
  // write bit that was taken away in the library is still missing after the run.
  EXPECT_EQ(fs::status(site.c() / "LIB/TEXT/TEXT.EXE").permissions() & fs::perms::owner_write,
            fs::perms::none);

  // The group name is padded to twelve characters and the file name to eight. Three entries fill a
  // row, and each group closes with three line breaks. The first CAD group therefore shows four in
  // a row: one ends its full row, three close the group.
  EXPECT_EQ(
      site.Get("ZORVA.AZ"),
      "Programmgruppe: CAD         (1  Disketten)\r\n" + kHead +
          "   COMMON  .DAT  01.12.1994  09:30:02" + kBar + "   PLOT    .EXE  30.11.1994  17:45:10" +
          kBar + "   ZEICH   .EXE  05.03.1993  08:04:06  \r\n\r\n\r\n\r\n" +
          "Programmgruppe: TEXT        (1  Disketten)\r\n" + kHead +
          "   GEN     .TXT  07.06.1994  10:11:12" + kBar + "   TEXT    .EXE  02.01.1995  03:04:04" +
          kBar + "\r\n\r\n\r\n" + "Programmgruppe: CAD         (1  Disketten)\r\n" + kHead +
          "   BEMA    .EXE  08.07.1996  22:33:44" + kBar + "\r\n\r\n\r\n");
  // There is one label for each diskette, in the order of the groups. The form feed after each
  // puts the next label on a new page.
  EXPECT_EQ(site.Get("ZORVA.ETI"),
            "CAD         \r\nDiskette 1 von 1\r\n\x0C\r\n"
            "TEXT        \r\nDiskette 1 von 1\r\n\x0C\r\n"
            "CAD         \r\nDiskette 1 von 1\r\n\x0C\r\n");
  // The list names the marked modules in catalogue order, not the groups. LEER is therefore listed
  // although it added nothing to the three diskettes, and NICHT is missing because the five marks
  // stop before it.
  EXPECT_EQ(site.Get("ZORVA.LS"),
            " 3 Disketten mit folgendem Inhalt:\r\n"
            "   *  Zeichnungsverwaltung\r\n   *  Plotausgabe\r\n   *  Textverarbeitung\r\n"
            "   *  Bema\xE1ung\r\n   *  Leeres Modul\r\n");
  // 3.5-inch: one bell for each request, two for each finished diskette.
  EXPECT_EQ(RunSite::Count(r.sound, "bell"), 1 + 3 * (1 + 2));
}

TEST(CommissioningRun, FiveAndAQuarterInchRequestRingsTwice) {
  RunSite site;
  site.Ini({{"ZEICH", "CAD", "Zeichnungsverwaltung", "ZEICH\\", "", "", ""}});
  site.Lib("ZEICH/ZEICH.EXE", "zeich", "1993-03-05 08:04:06");
  // Only the 3 typed in the other tests leads to drive A:, so this run writes to B:. The two
  // Enters confirm the request box and the finished box.
  RunOutcome r = site.Run(KeysToRun("", Mark(1)) + "\r\r");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(RunSite::Listing(site.b()), "ZEICH.EXE=zeich\n");
  EXPECT_EQ(RunSite::Listing(site.a()), "");
  // Five bells: one from the title box, two for the 5.25-inch request and two for the finished
  // diskette. The 3.5-inch run above has only one bell for each request.
  EXPECT_EQ(r.sound, (std::vector<std::string>{"bell", "bell", "bell", "bell", "bell", "delay 100",
                                               "delay 1000"}));
  EXPECT_EQ(site.Get("ZORVA.ETI"), "CAD         \r\nDiskette 1 von 1\r\n\x0C\r\n");
}

// The first diskette already holds a file, so the first file needs a new one;
// the operator once confirms the box with the full diskette still inside.
TEST(CommissioningRun, FullDiskettesAreReplacedAndCounted) {
  // The sizes are chosen against the 1213952 bytes of B:. OLD.DAT and F1.DAT together need
  // 1300000, F1.DAT and F2.DAT 1400000, so no two of the three files share a diskette, while each
  // fits on an empty one.
  RunSite site;
  site.Ini({{"GROSS", "GROSS", "Grosse Dateien", "GROSS\\", "", "", ""}});
  site.Lib("GROSS/F1.DAT", std::string(700000, '1'), "1993-03-05 08:04:06");
  site.Lib("GROSS/F2.DAT", std::string(700000, '2'), "1993-03-05 08:04:08");
  WriteHostFile(site.b() / "OLD.DAT", std::string(600000, 'o'));
  // The full diskettes are moved to directories beside the drives, within the same temporary tree,
  // so that a plain rename is enough and their contents can be compared after the run.
  fs::create_directories(site.root() / "disk1");
  fs::create_directories(site.root() / "disk2");
  auto takeOut = [&](const fs::path& to) {
    for (const auto& e : fs::directory_iterator(site.b()))
      fs::rename(e.path(), to / e.path().filename());
  };
  // The first block ends with the Enter for the request box. At alarm 1 the diskette with OLD.DAT
  // is taken out before Enter is sent. At alarm 2 nothing is taken out, so the same box has to
  // come back as alarm 3. The last block confirms that box and then the finished one.
  RunOutcome r = site.Run({KeysToRun("", Mark(1)) + "\r", "\r", "\r", "\r\r"}, [&](int alarm) {
    if (alarm == 1) takeOut(site.root() / "disk1");
    if (alarm == 3) takeOut(site.root() / "disk2");
  });
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(RunSite::Count(r.sound, "sound 440"), 3);
  EXPECT_EQ(RunSite::Listing(site.root() / "disk1"), "OLD.DAT=" + std::string(600000, 'o') + "\n");
  EXPECT_EQ(RunSite::Listing(site.root() / "disk2"), "F1.DAT=" + std::string(700000, '1') + "\n");
  EXPECT_EQ(RunSite::Listing(site.b()), "F2.DAT=" + std::string(700000, '2') + "\n");
  // Three alarms lead to three diskettes, not four: the first one counts although it took no file
  // of the group, and the confirmation with the full diskette still inside adds nothing.
  EXPECT_EQ(site.Get("ZORVA.AZ"), "Programmgruppe: GROSS       (3  Disketten)\r\n" + kHead +
                                      "   F1      .DAT  05.03.1993  08:04:06" + kBar +
                                      "   F2      .DAT  05.03.1993  08:04:08" + kBar +
                                      "\r\n\r\n\r\n");
  EXPECT_EQ(site.Get("ZORVA.ETI"),
            "GROSS       \r\nDiskette 1 von 3\r\n\x0C\r\n"
            "GROSS       \r\nDiskette 2 von 3\r\n\x0C\r\n"
            "GROSS       \r\nDiskette 3 von 3\r\n\x0C\r\n");
  EXPECT_EQ(site.Get("ZORVA.LS"), " 3 Disketten mit folgendem Inhalt:\r\n   *  Grosse Dateien\r\n");
}

// A dump has the screen text first, then a line "--", then the attributes as hex digits. Cutting
// at that line keeps a search for a message out of the attributes. Without such a line the whole
// dump is returned.
std::string DumpText(const std::string& dump) { return dump.substr(0, dump.find("\n--\n")); }

// Stops the run decides itself: exit code 0, the message on the screen, the
// library untouched and the hand-over files as far as they were written.
TEST(CommissioningRun, FatalStops) {
  struct {
    const char* what;
    // The first case uses exactly the capacity that the site gives B:, so it pins the boundary: a
    // file of 1213952 bytes is already refused on an empty diskette.
    std::size_t size;
    // Written to ZORVA.INI as the 3.5-inch drive. It matters only in the case that also types 3 as
    // the format; there "a:" is refused although the site has a drive A:.
    const char* drive35;
    bool removeZv2, removeB;
    std::string diskFormat;
    std::vector<std::string> lines;
  } cases[] = {
      {"file larger than an empty diskette",
       1213952,
       "A:",
       false,
       false,
       "",
       {"   Die Datei RIESIG.DAT kann nicht kopiert werden:",
        "   Sie passt auch auf einen leeren Datenträger in Laufwerk B: nicht.",
        "   Schwerwiegender Fehler. Programm wurde angehalten."}},
      {"lower-case target drive",
       10,
       "a:",
       false,
       false,
       "3",
       {"   Unzulässiges Ziellaufwerk auf Festplatte. Schwerwiegender Systemfehler."}},
      {"no diskette directory",
       10,
       "A:",
       false,
       true,
       "",
       {"Fehler beim Schreiben auf Laufwerk oder in Verzeichnis."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunSite site;
    IniSettings s;
    s.drive35 = c.drive35;
    site.Ini({{"RIESIG", "RIESIG", "Riesige Datei", "RIESIG\\", "", "", ""}}, s);
    site.Lib("RIESIG/RIESIG.DAT", std::string(c.size, 'r'), "1993-03-05 08:04:06");
    // This works because the directory is still empty. The drive stays in dosdrives.conf with
    // nothing behind it, so the run fails when it writes to the diskette and not when it reads its
    // configuration.
    if (c.removeB) fs::remove(site.b());
    // The three Enters cover the boxes that may come before the stop. Input that ends at a waiting
    // box would give exit code 255, as in DisketteBoxesOnScreen, and hide the code under test.
    RunOutcome r = site.Run(KeysToRun(c.diskFormat, Mark(1)) + "\r\r\r");
    EXPECT_EQ(r.exitCode, 0);
    std::string text = DumpText(r.screen);
    for (const auto& line : c.lines)
      EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(ReadHostFile(site.c() / "LIB/RIESIG/RIESIG.DAT"), std::string(c.size, 'r'));
    EXPECT_EQ(site.Get("ZORVA.AZ"), "");
    EXPECT_EQ(site.Get("ZORVA.ETI"), "");
    EXPECT_EQ(site.Get("ZORVA.LS"), "");
    // The stop comes after the hand-over files were created and before anything was put into them,
    // so ZORVA.LS has to exist as well as be empty.
    EXPECT_TRUE(fs::exists(site.prog() / "ZORVA.LS"));
    // Listing throws on a directory that does not exist, so the case that removed B: has to skip
    // it.
    if (!c.removeB) {
      EXPECT_EQ(RunSite::Listing(site.b()), "");
    }
  }
}

// Only ZV2 is missing, yet OLD1.TMP in ZV1 has to survive: the run must find the fault before it
// empties the first work directory. No Enter follows the selection because no diskette box may
// appear.
TEST(CommissioningRun, MissingWorkDirectoryStopsBeforeAnyCopy) {
  RunSite site;
  site.Ini({{"ZEICH", "CAD", "Zeichnungsverwaltung", "ZEICH\\", "", "", ""}});
  site.Lib("ZEICH/ZEICH.EXE", "zeich", "1993-03-05 08:04:06");
  WriteHostFile(site.prog() / "ZV1" / "OLD1.TMP", "left over");
  fs::remove_all(site.prog() / "ZV2");
  RunOutcome r = site.Run(KeysToRun("", Mark(1)));
  EXPECT_EQ(r.exitCode, 0);
  const char* const lines[] = {
      "Es konnte nicht in das Verzeichnis \\ZV1 und/oder \\ZV2 des Programm-",
      "verzeichnisses gewechselt werden.",
      "",
      "Schwerwiegender Fehler. Programm wurde angehalten.",
      "",
      "",
      "Bitte installieren Sie ZORVA erneut unter Beachtung der Installations-",
      "hinweise im Handbuch.",
      "",
      "",
  };
  // The message starts in the top left corner and fills whole rows, so blank rows are compared too
  // and nothing of the earlier screen may show through. Padding by bytes is right here because
  // these lines are plain ASCII. The attributes of screen row 1 are dump row 27, after 25 text
  // rows and the separator.
  for (int row = 1; row <= 10; ++row) {
    std::string expected = lines[row - 1];
    expected.resize(80, ' ');
    EXPECT_EQ(DumpRow(r.screen, row), expected) << row;
    EXPECT_EQ(DumpRow(r.screen, 26 + row), Repeat("07", 80)) << row;  // grey on black
  }
  EXPECT_TRUE(fs::exists(site.prog() / "ZORVA.AZ"));
  EXPECT_EQ(site.Get("ZORVA.AZ") + site.Get("ZORVA.ETI") + site.Get("ZORVA.LS"), "");
  EXPECT_EQ(ReadHostFile(site.prog() / "ZV1" / "OLD1.TMP"), "left over");
}

// Columns first..last (1-based) of a dump row, which holds UTF-8 characters.
std::string Columns(const std::string& row, int first, int last) {
  // Cutting by byte offset would split the box characters. The lead byte gives the length of each
  // character, so "║" with its three bytes counts as one column. The row must start on a lead
  // byte; columns past its end are simply missing from the result.
  std::string out;
  int col = 0;
  for (std::size_t i = 0; i < row.size();) {
    std::size_t len = 1;
    unsigned char c = static_cast<unsigned char>(row[i]);
    if (c >= 0xF0) {
      len = 4;
    } else if (c >= 0xE0) {
      len = 3;
    } else if (c >= 0xC0) {
      len = 2;
    }
    ++col;
    if (col >= first && col <= last) out += row.substr(i, len);
    i += len;
  }
  return out;
}

// Each cell has two hex digits in the attribute half of the dump. Column 22 of row 10 is therefore
// read at offset 42 of dump row 36. A column or row outside the dump makes the conversion throw.
int AttrAt(const std::string& dump, int col, int row) {
  return std::stoi(DumpRow(dump, 26 + row).substr(static_cast<std::size_t>(col - 1) * 2, 2),
                   nullptr, 16);
}

// The run's boxes as the operator sees them while they wait for Enter: the
// input ends there, so the dump shows the box (with the break's "^C" at the
// cursor, in a row left out here).
TEST(CommissioningRun, DisketteBoxesOnScreen) {
  struct {
    const char* what;
    // Without run keys the input ends at the request box. A single Enter confirms that box, lets
    // the copy go through and ends the input at the finished box.
    std::string diskFormat, runKeys;
    int cursorRow;
    std::vector<std::string> inside;  // rows 11 to 17
  } cases[] = {
      {"3.5-inch request",
       "3",
       "",
       15,
       {"", "     Bitte legen Sie eine neue", "         3,5-Zoll-Diskette", "               ein.",
        "", "", ""}},
      {"5.25-inch request",
       "",
       "",
       15,
       {"", "     Bitte legen Sie eine neue", "         5,25-Zoll-Diskette", "               ein.",
        "", "", ""}},
      {"finished diskette",
       "",
       "\r",
       11,
       {"", "    Sie enthält alle Dateien", "    einer zusammengehörigen", "    Dateigruppe.", "",
        "    Bitte entnehmen.", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunSite site;
    site.Ini({{"ZEICH", "CAD", "Zeichnungsverwaltung", "ZEICH\\", "", "", ""}});
    site.Lib("ZEICH/ZEICH.EXE", "zeich", "1993-03-05 08:04:06");
    RunOutcome r = site.Run(KeysToRun(c.diskFormat, Mark(1)) + c.runKeys);
    // The end of input counts as a break and gives 255, which tells this way out from the stops
    // that the run decides itself, whose code is 0.
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(Columns(DumpRow(r.screen, 10), 22, 56), "╔═════════════════════════════════╗");
    for (int row = 11; row <= 17; ++row) {
      if (row == c.cursorRow) continue;
      std::string inner = c.inside[static_cast<std::size_t>(row - 11)];
      std::string expected = "║" + inner;
      int width = 0;
      // UTF-8 continuation bytes are left out of the width. "    Sie enthält alle Dateien" has 29
      // bytes but 28 columns and so gets 5 blanks to fill the 33 columns between the borders.
      for (unsigned char ch : inner) width += (ch & 0xC0) != 0x80;
      expected += std::string(static_cast<std::size_t>(33 - width), ' ') + "║";
      EXPECT_EQ(Columns(DumpRow(r.screen, row), 22, 56), expected) << row;
    }
    EXPECT_EQ(Columns(DumpRow(r.screen, 18), 22, 56), "╚═════════════════════[ ENTER ]═══╝");
    for (int row = 10; row <= 18; ++row) {
      if (row == c.cursorRow) continue;
      for (int col = 22; col <= 56; ++col)
        EXPECT_EQ(AttrAt(r.screen, col, row), 0x70) << col << "," << row;
    }
    // The status line is empty while a box waits.
    EXPECT_EQ(Columns(DumpRow(r.screen, 23), 2, 78), std::string(77, ' '));
  }
}

}  // namespace

// A program directory at the root of its drive (WorkDir empty): the run comes
// back to the root, so DRUCKEN.EXE is found there after the work directories.
TEST(CommissioningRun, ProgramDirectoryAtTheRootOfItsDrive) {
  // The constructor has already mapped C: to the usual root. The file is replaced here before the
  // run starts, so the same host directories are seen under other drive letters.
  RunSite site;
  // C: is the program directory itself; the library lives on D:.
  WriteHostFile(site.root() / "dosdrives.conf",
                "C:  " + site.prog().string() + "\nD:  " + site.c().string() +
                    "\nA:  " + site.a().string() + "  capacity=1457664\nB:  " + site.b().string() +
                    "  capacity=1213952\n");
  IniSettings s;
  s.workDir = "";
  s.sourceDrive = "D:";
  // Written directly because site.Ini would set the work directory back to \ZORVA.
  WriteHostFile(site.prog() / "ZORVA.INI",
                MakeIni(s, {{"ZEICH", "CAD", "Zeichnungsverwaltung", "ZEICH\\", "", "", ""}}));
  site.Lib("ZEICH/ZEICH.EXE", "zeich", "1993-03-05 08:04:06");
  // Replaces the do-nothing script of the site. It records its own directory, and since the output
  // name is relative, DRUCKEN.RAN only appears where it is read below if the run has really
  // returned there.
  site.Script("DRUCKEN.EXE", "pwd > DRUCKEN.RAN\n");
  RunOutcome r = site.Run(KeysToRun("3", "+") + "\r\r");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(RunSite::Listing(site.a()), "ZEICH.EXE=zeich\n");
  EXPECT_EQ(site.Get("DRUCKEN.RAN"), site.prog().string() + "\n");
}
