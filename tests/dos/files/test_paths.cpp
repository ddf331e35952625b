// DOS paths on host directories: case, aliases, drives, "..", bad names and
// the current directory.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include "dos/drives.h"
#include "dos/files.h"
#include "support/files_fixture.h"

namespace {

using filetest::HostExists;
using filetest::ReadHostFile;
using filetest::WriteHostFile;

class PathTest : public filetest::DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    WriteHostFile(C("Zorva.ini"), "ini");
    mkdir(C("zv1").c_str(), 0755);
    WriteHostFile(C("zv1/data.txt"), "data");
    WriteHostFile(C("Long File Name.text"), "long");
    WriteHostFile(C("README.TXT"), "upper");
    WriteHostFile(C("readme.txt"), "lower");
    WriteHostFile(D("X.TXT"), "x");
  }
  // The host file a DOS name opens, or "error N".
  std::string Opens(const std::string& dosName) {
    dos::File f;
    f.Assign(dosName);
    int rc = f.TryResetReadOnly();
    if (rc != 0) return "error " + std::to_string(rc);
    char buf[64];
    int got = 0;
    EXPECT_EQ(f.TryBlockRead(buf, sizeof buf, got), 0);
    (void)f.TryClose();  // read only: nothing to report
    return std::string(buf, static_cast<std::size_t>(got));
  }
  std::vector<std::string> Names(const std::string& pattern, std::uint8_t mask = dos::kAnyFile) {
    std::vector<std::string> out;
    dos::SearchRec rec;
    for (int rc = dos::TryFindFirst(pattern, mask, rec); rc == 0; rc = dos::TryFindNext(rec))
      out.push_back(rec.name.str());
    return out;
  }
};

TEST_F(PathTest, ResolvesCaseDrivesDotsAndRejectsBadNames) {
  struct Case {
    const char* dos;
    const char* result;
  } cases[] = {
      {"ZORVA.INI", "ini"},
      {"zorva.ini", "ini"},
      {"c:\\Zorva.Ini", "ini"},
      {"C:/ZV1/DATA.TXT", "data"},
      {"\\zv1\\.\\Data.txt", "data"},
      {"\\ZV1\\..\\ZORVA.INI", "ini"},
      {"..\\..\\ZORVA.INI", "ini"},                  // never above the root
      {"\\..\\..\\..\\..\\etc\\passwd", "error 3"},  // nor outside the drive
      {"D:X.TXT", "x"},
      {"d:\\x.txt", "x"},
      {"E:\\X.TXT", "error 3"},  // unmapped drive
      {"NOPE\\X.TXT", "error 3"},
      {"NOPE.TXT", "error 2"},
      {"ZORVA.INI\\X", "error 3"},  // a file is no directory
      {"A*B.TXT", "error 3"},
      {"A|B.TXT", "error 3"},
      {"A\"B.TXT", "error 3"},
      {"TOOLONGNAME.TXT", "error 3"},
      {"ZORVA.INIX", "error 3"},
      {"A.B.C", "error 3"},
      {"Long File Name.text", "error 3"},  // only its alias names it
      {"LONGFI~1.TEX", "long"},
      {"longfi~1.tex", "long"},
      {"README.TXT", "upper"},
      {"README~1.TXT", "lower"},  // the second spelling gets an alias
      {"ZV1", "error 5"},         // a directory is no file
  };
  for (const Case& c : cases) EXPECT_EQ(Opens(c.dos), c.result) << c.dos;
}

TEST_F(PathTest, ShowsUpperCaseNamesAndStableAliases) {
  std::vector<std::string> expect = {"LONGFI~1.TEX", "README.TXT", "README~1.TXT", "ZORVA.INI",
                                     "ZV1"};
  EXPECT_EQ(Names("*.*"), expect);
  EXPECT_EQ(Names("*.*"), expect);  // the same again
  // A newer file of the same alias stem that sorts before it does not move
  // the alias of the older one (newer by more than a tick of the host clock:
  // files born in the same tick are taken in name order).
  usleep(30000);
  WriteHostFile(C("Long File A.text"), "newer");
  EXPECT_EQ(Names("LONGFI~?.*"), (std::vector<std::string>{"LONGFI~1.TEX", "LONGFI~2.TEX"}));
  EXPECT_EQ(Opens("LONGFI~1.TEX"), "long");
  EXPECT_EQ(Opens("LONGFI~2.TEX"), "newer");
}

TEST_F(PathTest, CreatesUpperCaseNamesAndReusesAnotherSpelling) {
  dos::TextFile t;
  t.Assign("c:\\zv1\\neu.txt");
  ASSERT_EQ(t.TryRewrite(), 0);
  ASSERT_EQ(t.TryClose(), 0);
  EXPECT_TRUE(HostExists(C("zv1/NEU.TXT")));
  t.Assign("ZORVA.INI");
  ASSERT_EQ(t.TryRewrite(), 0);
  ASSERT_EQ(t.TryWriteLn("neu"), 0);
  ASSERT_EQ(t.TryClose(), 0);
  EXPECT_EQ(ReadHostFile(C("Zorva.ini")), "neu\r\n");
  EXPECT_FALSE(HostExists(C("ZORVA.INI")));
  EXPECT_EQ(dos::HostPath("zv1\\Neu.Txt"), C("zv1/NEU.TXT"));
  EXPECT_EQ(dos::HostPath("D:\\NEW\\X"), "");  // the parent must exist
  EXPECT_EQ(dos::HostPath("LPT1"), "");
}

TEST_F(PathTest, OwnCreatesRenamesAndErasesKeepTheListingRight) {
  mkdir(C("zv2").c_str(), 0755);
  auto create = [](const std::string& name) {
    dos::File f;
    f.Assign(name);
    ASSERT_EQ(f.TryRewrite(), 0) << name;
    ASSERT_EQ(f.TryClose(), 0);
  };
  auto join = [](const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& n : v) s += n + " ";
    return s;
  };
  EXPECT_EQ(join(Names("ZV2\\*.*")), "");  // listed while empty
  create("ZV2\\B.TXT");
  create("zv2\\a.txt");
  EXPECT_EQ(join(Names("ZV2\\*.*")), "A.TXT B.TXT ");
  ASSERT_EQ(dos::TryRename("ZV1\\DATA.TXT", "ZV2\\DATA.TXT"), 0);
  EXPECT_EQ(join(Names("ZV1\\*.*")), "");
  EXPECT_EQ(join(Names("ZV2\\*.*")), "A.TXT B.TXT DATA.TXT ");
  ASSERT_EQ(dos::TryRename("ZV2\\A.TXT", "ZV2\\C.TXT"), 0);
  ASSERT_EQ(dos::TryErase("ZV2\\B.TXT"), 0);
  EXPECT_EQ(join(Names("ZV2\\*.*")), "C.TXT DATA.TXT ");
  // With an alias in the directory: erasing the aliased file keeps the rest.
  WriteHostFile(C("zv2/Some Long Name.txt"), "");
  EXPECT_EQ(join(Names("ZV2\\*.*")), "C.TXT DATA.TXT SOMELO~1.TXT ");
  ASSERT_EQ(dos::TryErase("ZV2\\SOMELO~1.TXT"), 0);
  create("ZV2\\D.TXT");
  EXPECT_EQ(join(Names("ZV2\\*.*")), "C.TXT D.TXT DATA.TXT ");
  EXPECT_EQ(Opens("ZV2\\D.TXT"), "");
  EXPECT_EQ(Opens("ZV2\\A.TXT"), "error 2");
}

TEST_F(PathTest, ChangesByOthersRightAfterOursAreSeen) {
  // Within one tick of the host clock a directory's change time need not
  // move: what the host adds just after our own change must still show.
  for (int round = 0; round < 20; ++round) {
    std::string mine = "M" + std::to_string(round) + ".TXT";
    std::string theirs = "t" + std::to_string(round) + ".txt";
    std::string theirsDos = "T" + std::to_string(round) + ".TXT";
    dos::TextFile t;
    t.Assign("ZV1\\" + mine);
    ASSERT_EQ(t.TryRewrite(), 0);
    ASSERT_EQ(t.TryClose(), 0);
    WriteHostFile(C("zv1/" + theirs), "theirs");
    EXPECT_EQ(Opens("ZV1\\" + theirsDos), "theirs") << round;
    std::vector<std::string> names = Names("ZV1\\*.*");
    EXPECT_NE(std::find(names.begin(), names.end(), theirsDos), names.end()) << round;
    ASSERT_EQ(unlink(C("zv1/" + theirs).c_str()), 0);
    EXPECT_EQ(Opens("ZV1\\" + theirsDos), "error 2") << round;
  }
}

TEST_F(PathTest, DeviceNamesInAnyDirectoryAndCase) {
  Load("LPT1 " + tmp / "lpt1.out\nLPT2 " + tmp / "lpt2.out\n");
  for (const char* name : {"LPT1", "lpt1:", "C:\\ZV1\\LPT1", "d:lpt2", "\\nope\\LPT2:"}) {
    dos::TextFile t;
    t.Assign(name);
    ASSERT_EQ(t.TryRewrite(), 0) << name;
    ASSERT_EQ(t.TryWrite(name), 0) << name;
    ASSERT_EQ(t.TryClose(), 0) << name;
  }
  EXPECT_EQ(ReadHostFile(tmp / "lpt1.out"), "LPT1lpt1:C:\\ZV1\\LPT1");
  EXPECT_EQ(ReadHostFile(tmp / "lpt2.out"), "d:lpt2\\nope\\LPT2:");
}

TEST_F(PathTest, ChangeDirectoryChangesDriveAndHostDirectory) {
  EXPECT_EQ(dos::CurrentDir().str(), "C:\\");
  ASSERT_EQ(dos::TryChDir("zv1"), 0);
  EXPECT_EQ(dos::CurrentDir().str(), "C:\\ZV1");
  char buf[PATH_MAX];
  ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
  EXPECT_EQ(std::string(buf), C("zv1"));
  EXPECT_EQ(Opens("DATA.TXT"), "data");
  EXPECT_EQ(Opens("..\\ZORVA.INI"), "ini");

  ASSERT_EQ(dos::TryChDir("D:\\"), 0);
  EXPECT_EQ(dos::CurrentDrive(), 4);
  EXPECT_EQ(dos::CurrentDir().str(), "D:\\");
  EXPECT_EQ(dos::CurrentDir(3).str(), "C:\\ZV1");  // one current directory per drive
  EXPECT_EQ(Opens("X.TXT"), "x");
  EXPECT_EQ(Opens("C:DATA.TXT"), "data");  // C:'s own current directory

  EXPECT_EQ(dos::TryChDir("Q:\\"), dos::kInvalidDrive);
  EXPECT_EQ(dos::TryChDir("C:\\NOPE"), dos::kPathNotFound);
  EXPECT_EQ(dos::TryChDir("C:\\ZORVA.INI"), dos::kPathNotFound);
  EXPECT_EQ(dos::TryChDir("C:\\.."), 0);
  EXPECT_EQ(dos::CurrentDir().str(), "C:\\");
}

TEST_F(PathTest, StartDirectoryBecomesCurrent) {
  Load("", "zv1");
  EXPECT_EQ(dos::CurrentDrive(), 3);
  EXPECT_EQ(dos::CurrentDir().str(), "C:\\ZV1");
  EXPECT_EQ(std::string(getenv("DOSDRIVES")), tmp / "dosdrives.conf");

  // Without a map file, C: is the start directory.
  std::string error;
  ASSERT_TRUE(dos::LoadDriveMap("", D(), &error)) << error;
  EXPECT_EQ(dos::CurrentDir().str(), "C:\\");
  EXPECT_EQ(Opens("X.TXT"), "x");
  EXPECT_EQ(dos::DiskFree(4), -1);
}

}  // namespace
