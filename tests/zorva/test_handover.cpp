// The hand-over files: file name form, two-digit numbers, the extract's file
// list, the label records and the delivery note data.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "dos/testing/testing.h"
#include "test_program_site.h"
#include "zorva/zorva.h"

namespace {

using namespace zorva_test;

// Sets a host file's change time from local date and time.
void StampHostFile(const fs::path& p, int y, int mo, int d, int h, int mi, int s) {
  // utimensat takes the access time in times[0] and the change time in times[1]. Both get the same
  // whole second, so no fraction of a second can affect the stamp read back.
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = testsupport::LocalTime(y, mo, d, h, mi, s);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  // ASSERT_EQ leaves only this helper on failure. The failure is recorded against the running
  // test, but the calling test goes on.
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

TEST(FormatFileName, Cases) {
  struct {
    const char* name;
    const char* formatted;
    const char* upper;
  } cases[] = {
      {"README", "README  .   ", "README"},
      {"A.B", "A       .B  ", "A.B"},
      {"autoexec.bat", "AUTOEXEC.BAT", "AUTOEXEC.BAT"},
      {"Zv1.c", "ZV1     .C  ", "ZV1.C"},
      {"ABCDEFGH", "ABCDEFGH.   ", "ABCDEFGH"},
      {"X1_2.TX", "X1_2    .TX ", "X1_2.TX"},
      {"AB.CDEFG", "AB      .CDE", "AB.CDEFG"},  // a longer extension is cut by the 12 characters
      {"\x84x.dat", "\x84X      .DAT", "\x84X.DAT"},  // umlauts stay
  };
  for (const auto& c : cases) {
    // The name is passed as an object because FormatFileName also changes its argument: it
    // upper-cases it in place and returns the padded form, so one call is checked twice. The
    // result is eight characters of name, the dot and three of extension: "A.B" gives "A", seven
    // blanks, ".B" and two blanks, while the argument stays "A.B".
    zorva::Text<12> name(c.name);
    zorva::Text<12> result = zorva::FormatFileName(name);
    EXPECT_EQ(result.view(), c.formatted) << c.name;
    EXPECT_EQ(name.view(), c.upper) << c.name;
  }
}

// Two digits are a minimum, not a limit: 5 becomes "05", but 1993 and the largest 16-bit value
// 65535 come out whole.
TEST(TwoDigits, Cases) {
  struct {
    std::uint16_t n;
    const char* text;
  } cases[] = {{0, "00"},  {5, "05"},      {9, "09"},       {10, "10"},
               {59, "59"}, {1993, "1993"}, {65535, "65535"}};
  for (const auto& c : cases) EXPECT_EQ(zorva::TwoDigits(c.n).view(), c.text) << c.n;
}

class HandOverFiles : public ::testing::Test {
 protected:
  // The configuration, catalogue and counters are globals that outlive a test, so each test starts
  // by resetting them. ZV2 is made here because PutGroupFile writes into it.
  void SetUp() override {
    fs::create_directory(site.c() / "ZV2");
    site.Enter();
    dos::testing::StartHeadless();
    zorva::Config = zorva::SystemConfig{};
    zorva::Config.WorkDrive = "C:";
    // The catalogue is counted from 1, and kCatalogueRows itself is a valid row.
    for (int k = 1; k <= zorva::kCatalogueRows; ++k)
      zorva::ModuleCatalogue[k] = zorva::ModuleEntry{};
    zorva::DiskCount = 0;
    zorva::TotalDisks = 0;
  }
  void TearDown() override {
    // Whatever a test left open is closed; a failure there is the test's own.
    (void)zorva::ExtractFile.TryClose();
    (void)zorva::LabelFile.TryClose();
    (void)zorva::DeliveryFile.TryClose();
  }
  void PutGroupFile(const std::string& name, int y, int mo, int d, int h, int mi, int s) {
    // The stamp must come after the write, since writing sets the change time anew. The tests
    // compare name and stamp, so one byte of content is enough.
    WriteHostFile(site.c() / "ZV2" / name, "x");
    StampHostFile(site.c() / "ZV2" / name, y, mo, d, h, mi, s);
  }
  TempSite site;
};

const zorva::Text<12> kGroup("CAD         ");

TEST_F(HandOverFiles, ExtractListLayoutForOneToFourFiles) {
  // The group name appears with its padding to 12 characters, hence the nine blanks after CAD.
  const std::string head = "Programmgruppe: CAD         (2  Disketten)\r\n---------------\r\n\r\n";
  const std::string e1 = "   AAA     .TXT  05.03.1993  08:04:06";
  const std::string e2 =
      "   B       .     31.12.1999  23:59:58";  // odd seconds: the stamp keeps two
  const std::string e3 = "   C       .DAT  01.01.1980  00:00:00";
  const std::string e4 = "   README  .     29.02.2024  12:30:00";
  const std::string bar = "   \xB3";
  // Three entries fill a line. The third ends in two blanks and a line break instead of the bar,
  // and three line breaks close the block, so a block of exactly three files ends in four.
  const std::string expected[4] = {
      head + e1 + bar + "\r\n\r\n\r\n",
      head + e1 + bar + e2 + bar + "\r\n\r\n\r\n",
      head + e1 + bar + e2 + bar + e3 + "  \r\n" + "\r\n\r\n\r\n",
      head + e1 + bar + e2 + bar + e3 + "  \r\n" + e4 + bar + "\r\n\r\n\r\n",
  };
  // The files add up from pass to pass: pass n finds n files in ZV2 and writes the extract afresh.
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    if (n == 1) PutGroupFile("AAA.TXT", 1993, 3, 5, 8, 4, 6);
    if (n == 2) PutGroupFile("B", 1999, 12, 31, 23, 59, 59);
    if (n == 3) PutGroupFile("C.DAT", 1980, 1, 1, 0, 0, 0);
    if (n == 4) PutGroupFile("README", 2024, 2, 29, 12, 30, 0);
    zorva::ExtractFile.Assign("ZORVA.AZ");
    zorva::ExtractFile.Rewrite();
    zorva::DiskCount = 2;
    zorva::WriteExtract(kGroup);
    zorva::ExtractFile.Close();
    EXPECT_EQ(site.Get("ZORVA.AZ"), expected[n - 1]);
  }
  // A full list line holds 121 characters.
  EXPECT_EQ((e1 + bar + e2 + bar + e3 + "  ").size(), 121u);
}

TEST_F(HandOverFiles, ExtractBlocksFollowEachOtherAndDirectoriesStayOut) {
  PutGroupFile("ONE.EXE", 1993, 3, 5, 8, 4, 6);
  fs::create_directory(site.c() / "ZV2" / "SUB");
  zorva::ExtractFile.Assign("ZORVA.AZ");
  zorva::ExtractFile.Rewrite();
  zorva::DiskCount = 1;
  zorva::WriteExtract(kGroup);
  zorva::DiskCount = 12;
  // ZV2 is unchanged between the two calls, so the second block repeats the same entry under
  // another group name and disk count.
  zorva::WriteExtract("TEXT        ");
  zorva::ExtractFile.Close();
  const std::string e = "   ONE     .EXE  05.03.1993  08:04:06   \xB3\r\n\r\n\r\n";
  EXPECT_EQ(site.Get("ZORVA.AZ"),
            "Programmgruppe: CAD         (1  Disketten)\r\n---------------\r\n\r\n" + e +
                "Programmgruppe: TEXT        (12  Disketten)\r\n---------------\r\n\r\n" + e);
}

TEST_F(HandOverFiles, LabelRecordsPerDisketteAndCountReset) {
  zorva::LabelFile.Assign("ZORVA.ETI");
  zorva::LabelFile.Rewrite();
  // WriteLabels takes the number of records from DiskCount and sets it back to 0, so the count has
  // to be set before each call. The third call below relies on that reset.
  zorva::DiskCount = 3;
  zorva::WriteLabels(kGroup);
  EXPECT_EQ(zorva::DiskCount, 0);
  zorva::DiskCount = 1;
  zorva::WriteLabels("TEXT        ");
  EXPECT_EQ(zorva::DiskCount, 0);
  zorva::WriteLabels("LEER        ");  // no diskette: no record
  zorva::LabelFile.Close();
  EXPECT_EQ(site.Get("ZORVA.ETI"),
            "CAD         \r\nDiskette 1 von 3\r\n\x0C\r\n"
            "CAD         \r\nDiskette 2 von 3\r\n\x0C\r\n"
            "CAD         \r\nDiskette 3 von 3\r\n\x0C\r\n"
            "TEXT        \r\nDiskette 1 von 1\r\n\x0C\r\n");
}

TEST_F(HandOverFiles, DeliveryListCountWidthAndMarkedModules) {
  zorva::ModuleCatalogue[1].Title = "Zeichnungsverwaltung";
  zorva::ModuleCatalogue[1].Selected = 1;
  zorva::ModuleCatalogue[2].Title = "Nicht bestellt";
  // The two blanks at the start of this title must survive, which gives four blanks after the
  // asterisk. The empty rows between 2 and 50 leave no trace in the list.
  zorva::ModuleCatalogue[50].Title = "  Letzte Zeile";
  zorva::ModuleCatalogue[50].Selected = 1;
  struct {
    std::int16_t total;
    // The count is right-aligned to two places and grows beyond them: 7 gives " 7" and 123 gives
    // "123".
    const char* first;
  } cases[] = {{0, " 0"}, {7, " 7"}, {10, "10"}, {99, "99"}, {123, "123"}};
  for (const auto& c : cases) {
    zorva::TotalDisks = c.total;
    zorva::DeliveryFile.Assign("ZORVA.LS");
    zorva::DeliveryFile.Rewrite();
    zorva::WriteDeliveryList();
    zorva::DeliveryFile.Close();
    EXPECT_EQ(site.Get("ZORVA.LS"), std::string(c.first) +
                                        " Disketten mit folgendem Inhalt:\r\n"
                                        "   *  Zeichnungsverwaltung\r\n"
                                        "   *    Letzte Zeile\r\n")
        << c.total;
  }
}

}  // namespace
