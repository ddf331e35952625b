// Symbolic links never reach outside the drive roots: a link whose target
// lies inside its drive is followed for reading, one that leaves the drive or
// leads nowhere counts as absent, and creates, rewrites and erases never go
// through a link.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dos/exec.h"
#include "dos/files.h"
#include "support/files_fixture.h"

namespace {

using filetest::HostExists;
using filetest::ReadHostFile;
using filetest::WriteHostFile;

class LinkTest : public filetest::DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    mkdir((tmp / "outside").c_str(), 0755);
    WriteHostFile(tmp / "outside/SECRET.TXT", "secret");
    mkdir(C("REAL").c_str(), 0755);
    WriteHostFile(C("REAL/INNER.TXT"), "inner");
    WriteHostFile(D("OTHER.TXT"), "other drive");
    Link("REAL/INNER.TXT", "IN_REL.TXT");
    Link(C("REAL/INNER.TXT"), "IN_ABS.TXT");
    Link("../outside/SECRET.TXT", "OUT_REL.TXT");
    Link(tmp / "outside/SECRET.TXT", "OUT_ABS.TXT");
    Link(tmp / "outside/SECRET.TXT", "out_low.txt");  // found through the listing
    Link(D("OTHER.TXT"), "OTHERDRV.TXT");             // inside a root, but another drive's
    Link("NOWHERE.TXT", "DANGLING.TXT");
    Link("REAL", "INDIR");
    Link(tmp / "outside", "OUTDIR");
    Link("..", "UP");
  }
  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), C(name).c_str()), 0) << name;
  }
  static std::string Read(const std::string& dosName) {
    dos::File f;
    f.Assign(dosName);
    if (int rc = f.TryResetReadOnly(); rc != 0) return "error " + std::to_string(rc);
    char buf[64];
    int got = 0;
    EXPECT_EQ(f.TryBlockRead(buf, sizeof buf, got), 0);
    (void)f.TryClose();  // read only: nothing to report
    return std::string(buf, static_cast<std::size_t>(got));
  }
  static std::vector<std::string> Names(const std::string& pattern) {
    std::vector<std::string> out;
    dos::SearchRec rec;
    for (int rc = dos::TryFindFirst(pattern, dos::kAnyFile, rec); rc == 0;
         rc = dos::TryFindNext(rec))
      out.push_back(rec.name.str());
    return out;
  }
  // Everything outside the roots as it was.
  void ExpectOutsideUntouched() {
    EXPECT_EQ(ReadHostFile(tmp / "outside/SECRET.TXT"), "secret");
    EXPECT_EQ(ReadHostFile(D("OTHER.TXT")), "other drive");
    EXPECT_EQ(ReadHostFile(C("REAL/INNER.TXT")), "inner");
    struct stat st {};
    ASSERT_EQ(stat((tmp / "outside/SECRET.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    std::vector<std::string> left;
    for (const char* n : {"NEW.TXT", "NOWHERE.TXT", "SECRET.TX~"})
      if (HostExists(tmp / ("outside/" + std::string(n)))) left.push_back(n);
    if (HostExists(C("NOWHERE.TXT"))) left.push_back("NOWHERE.TXT");
    EXPECT_TRUE(left.empty()) << left.front();
  }
};

TEST_F(LinkTest, FileLinksInsideAreReadOutsideAreAbsentAndNoneIsWrittenThrough) {
  struct Case {
    const char* name;
    int look;     // opening, attributes, appending: 0, or absent as 2 or 3
    int rewrite;  // a create onto the name
    int erase;
  } cases[] = {
      {"C:\\IN_REL.TXT", 0, dos::kAccessDenied, dos::kOk},
      {"C:\\IN_ABS.TXT", 0, dos::kAccessDenied, dos::kOk},
      {"C:\\OUT_REL.TXT", 2, dos::kAccessDenied, dos::kFileNotFound},
      {"C:\\OUT_ABS.TXT", 2, dos::kAccessDenied, dos::kFileNotFound},
      {"C:\\OTHERDRV.TXT", 2, dos::kAccessDenied, dos::kFileNotFound},
      {"C:\\DANGLING.TXT", 2, dos::kAccessDenied, dos::kFileNotFound},
      {"C:\\UP\\D\\OTHER.TXT", 3, dos::kPathNotFound, dos::kPathNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(c.name), c.look == 0 ? "inner" : "error " + std::to_string(c.look)) << c.name;
    std::uint8_t attr = 0;
    EXPECT_EQ(dos::TryGetFAttr(c.name, attr), c.look) << c.name;
    EXPECT_EQ(attr, c.look == 0 ? dos::kArchive : 0) << c.name;
    if (c.look != 0) {
      EXPECT_EQ(dos::TrySetFAttr(c.name, dos::kReadOnly), c.look) << c.name;
    }
    dos::TextFile t;
    t.Assign(c.name);
    EXPECT_EQ(t.TryRewrite(), c.rewrite) << c.name;
    (void)t.TryClose();  // open or not, as the case says
    dos::File f;
    f.Assign(c.name);
    EXPECT_EQ(f.TryRewrite(), c.rewrite) << c.name;
    (void)f.TryClose();  // open or not, as the case says
    // Appending opens the target of a link inside: it is no create.
    t.Assign(c.name);
    EXPECT_EQ(t.TryAppend(), c.look) << c.name;
    (void)t.TryClose();  // open or not, as the case says
    EXPECT_EQ(dos::TryRename("C:\\REAL\\INNER.TXT", c.name), c.look == 3 ? 3 : 5) << c.name;
    EXPECT_EQ(dos::TryExec(c.name, ""), c.look == 0 ? dos::kAccessDenied : c.look) << c.name;
    ExpectOutsideUntouched();
  }
  for (const Case& c : cases) {
    EXPECT_EQ(dos::TryErase(c.name), c.erase) << c.name;
    ExpectOutsideUntouched();
  }
  // An erased link is gone, its target stays; the others stay as they were.
  EXPECT_FALSE(HostExists(C("IN_REL.TXT")));
  EXPECT_TRUE(HostExists(C("OUT_ABS.TXT")));
  EXPECT_TRUE(HostExists(C("DANGLING.TXT")));
}

// A link of another spelling is no entry of its name: a create makes a file
// of its own beside it.
TEST_F(LinkTest, CreateBesideAnAbsentLinkOfAnotherSpelling) {
  EXPECT_EQ(Read("C:\\OUT_LOW.TXT"), "error 2");
  dos::TextFile t;
  t.Assign("C:\\OUT_LOW.TXT");
  ASSERT_EQ(t.TryRewrite(), 0);
  ASSERT_EQ(t.TryWriteLn("mine"), 0);
  ASSERT_EQ(t.TryClose(), 0);
  EXPECT_EQ(ReadHostFile(C("OUT_LOW.TXT")), "mine\r\n");
  EXPECT_EQ(Read("C:\\out_low.txt"), "mine\r\n");
  ExpectOutsideUntouched();
}

TEST_F(LinkTest, DirectoryLinksInsideAreFollowedOutsideAreAbsent) {
  EXPECT_EQ(Names("C:\\*.*"),
            (std::vector<std::string>{"INDIR", "IN_ABS.TXT", "IN_REL.TXT", "REAL"}));
  EXPECT_EQ(Names("C:\\INDIR\\*.*"), (std::vector<std::string>{"INNER.TXT"}));
  EXPECT_EQ(Read("C:\\INDIR\\INNER.TXT"), "inner");
  EXPECT_EQ(Read("C:\\indir\\inner.txt"), "inner");
  struct Case {
    const char* path;
  } absent[] = {{"C:\\OUTDIR\\SECRET.TXT"},
                {"C:\\outdir\\secret.txt"},
                {"C:\\UP\\outside\\SECRET.TXT"},
                {"C:\\OUTDIR\\NEW.TXT"}};
  for (const Case& c : absent) {
    EXPECT_EQ(Read(c.path), "error 3") << c.path;
    dos::File f;
    f.Assign(c.path);
    EXPECT_EQ(f.TryRewrite(), dos::kPathNotFound) << c.path;
    EXPECT_EQ(dos::TryErase(c.path), dos::kPathNotFound) << c.path;
    dos::SearchRec rec;
    EXPECT_EQ(
        dos::TryFindFirst(std::string(c.path).substr(0, std::string(c.path).rfind('\\')) + "\\*.*",
                          dos::kAnyFile, rec),
        dos::kPathNotFound)
        << c.path;
  }
  EXPECT_EQ(dos::TryChDir("C:\\OUTDIR"), dos::kPathNotFound);
  EXPECT_EQ(dos::TryChDir("C:\\UP"), dos::kPathNotFound);
  ASSERT_EQ(dos::TryChDir("C:\\INDIR"), 0);
  EXPECT_EQ(dos::CurrentDir().str(), "C:\\INDIR");
  EXPECT_EQ(Read("INNER.TXT"), "inner");
  EXPECT_EQ(Read("..\\OUTDIR\\SECRET.TXT"), "error 3");
  // Through a link inside, a new file lands inside.
  dos::TextFile t;
  t.Assign("NEW.TXT");
  ASSERT_EQ(t.TryRewrite(), 0);
  ASSERT_EQ(t.TryClose(), 0);
  EXPECT_TRUE(HostExists(C("REAL/NEW.TXT")));
  ExpectOutsideUntouched();
}

// A directory the layer has walked through, replaced behind its back by a
// link that leaves the root: what lies below it is absent, as below any
// such link.
TEST_F(LinkTest, WalkedDirectoryReplacedByALinkOutsideIsNoWayOut) {
  mkdir(C("REAL/SUB").c_str(), 0755);
  WriteHostFile(C("REAL/SUB/INNER.TXT"), "deep");
  mkdir((tmp / "outside/SUB").c_str(), 0755);
  WriteHostFile(tmp / "outside/SUB/SECRET.TXT", "secret");
  EXPECT_EQ(Read("C:\\REAL\\SUB\\INNER.TXT"), "deep");
  ASSERT_EQ(rename(C("REAL").c_str(), C("WAS").c_str()), 0);
  Link(tmp / "outside", "REAL");
  EXPECT_EQ(Read("C:\\REAL\\SUB\\SECRET.TXT"), "error 3");
  EXPECT_EQ(Names("C:\\REAL\\SUB\\*.*"), std::vector<std::string>{});
  dos::File f;
  f.Assign("C:\\REAL\\SUB\\NEW.TXT");
  EXPECT_EQ(f.TryRewrite(), dos::kPathNotFound);
  EXPECT_EQ(dos::TryErase("C:\\REAL\\SUB\\SECRET.TXT"), dos::kPathNotFound);
  EXPECT_EQ(ReadHostFile(tmp / "outside/SUB/SECRET.TXT"), "secret");
  EXPECT_FALSE(HostExists(tmp / "outside/SUB/NEW.TXT"));
}

}  // namespace
