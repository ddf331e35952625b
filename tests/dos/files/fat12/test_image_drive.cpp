// Drives on diskette images through the file services: the drive map's
// kinds and format=, every service on an image, the errors of a bad, missing
// or write-protected diskette as the services report them.

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/base/host_cause.h"
#include "dos/exec.h"
#include "dos/files.h"
#include "dos/files/fat12/fat12.h"
#include "dos/files/fat12/fat_layout.h"
#include "support/files_fixture.h"
#include "support/host_tools.h"

namespace {

using filetest::HostExists;
using filetest::ReadHostFile;
using filetest::WriteHostFile;

using filetest::ReadDos;
using filetest::WriteDos;
using testsupport::Sh;
using testsupport::WithSbinOnPath;

class ImageDriveTest : public filetest::DriveTest {
 protected:
  void SetUp() override {
    WithSbinOnPath();
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    DriveTest::SetUp();
  }
  std::string Img(const std::string& name) const { return tmp / name; }
  void MapA(const std::string& options) { Load("A: a.img " + options + "\n"); }
};

TEST_F(ImageDriveTest, DriveMapTellsTheKindsAndMakesAMissingImage) {
  // format= on a missing file: made at the first use, a fresh diskette.
  MapA("format=720");
  EXPECT_FALSE(HostExists(Img("a.img")));
  EXPECT_EQ(dos::DiskFree(1), 730112);
  EXPECT_EQ(dos::DiskCapacity(1), 730112);
  ASSERT_TRUE(HostExists(Img("a.img")));
  EXPECT_EQ(Sh("fsck.fat -n '" + Img("a.img") + "' >/dev/null"), 0);
  // An existing image is taken by its boot sector, whatever format= says.
  MapA("format=1440");
  EXPECT_EQ(dos::DiskFree(1), 730112);
  // A file without format= is an image too; a directory with it is a bad one.
  MapA("");
  EXPECT_EQ(dos::DiskFree(1), 730112);
  mkdir(Img("dir.img").c_str(), 0755);
  Load("A: dir.img format=1440\n");
  EXPECT_EQ(dos::DiskFree(1), -1);
  EXPECT_EQ(WriteDos("A:\\X.TXT", "x"), dos::kDeviceGeneralFailure);
  // Without format= a missing target is a directory drive with no diskette.
  Load("A: none\n");
  EXPECT_EQ(WriteDos("A:\\X.TXT", "x"), dos::kDeviceNotReady);
  for (const char* bad : {"A: a.img format=1000\n", "A: a.img format=\n", "A: a.img format=1440x\n",
                          "A: a.img capacity=1000\n", "A: new.img format=360 capacity=1000\n"}) {
    WriteHostFile(tmp / "dosdrives.conf", std::string("C: c\n") + bad);
    std::string error;
    EXPECT_FALSE(dos::LoadDriveMap(tmp / "dosdrives.conf", C(), &error)) << bad;
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  }
}

// format= where the image cannot be made: no diskette, for the reason the
// host gave at the step that failed (not for the image that is missing), at
// every look, and the diskette is made once the directory can take it.
TEST_F(ImageDriveTest, AFormatThatFailsTellsWhyAndIsTriedAgain) {
  // The directories are tmpfs mounts of a mount namespace of this test's own:
  // they end with it, and each is detached before its directory is removed.
  if (unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no mount namespace: " << std::strerror(errno);
  ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
  struct Detach {
    std::string dir;
    ~Detach() { umount2(dir.c_str(), MNT_DETACH); }
  };
  struct Case {
    const char* dir;
    unsigned long flags;
    const char* size;
    const char* step;
    const char* reason;
  } cases[] = {
      {"ro", MS_RDONLY, "size=4m", "mkstemp", "Read-only file system"},
      {"full", 0, "size=64k", "write", "No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    std::string dir = tmp / c.dir;
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(mount("tmpfs", dir.c_str(), "tmpfs", c.flags, c.size), 0) << std::strerror(errno);
    Detach detach{dir};
    Load(std::string("A: ") + c.dir + "/a.img format=1440\n");
    for (int look = 0; look < 2; ++look) {
      EXPECT_EQ(WriteDos("A:\\X.TXT", "x"), dos::kDeviceNotReady);
      ASSERT_NE(dos::LastHostCause(), nullptr);
      // The temporary file beside the image, by its name.
      std::string cause = dos::HostCauseText(*dos::LastHostCause());
      std::string begins = "format diskette (" + std::string(c.step) + "): " + dir + "/a.img.new-";
      std::string ends = std::string(": ") + c.reason;
      EXPECT_EQ(cause.substr(0, begins.size()), begins) << cause;
      EXPECT_TRUE(cause.size() > ends.size() && cause.ends_with(ends)) << cause;
    }
    EXPECT_EQ(testsupport::ShOutput("ls -A '" + dir + "'").out, "");  // no temporary file left
    ASSERT_EQ(mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT, "size=4m"), 0)
        << std::strerror(errno);
    EXPECT_EQ(WriteDos("A:\\X.TXT", "x"), 0);
    EXPECT_EQ(Sh("fsck.fat -n '" + dir + "/a.img' >/dev/null"), 0);
    EXPECT_EQ(ReadDos("A:\\X.TXT"), "x");
  }
}

TEST_F(ImageDriveTest, EveryServiceWorksOnAnImage) {
  MapA("format=1440");
  ASSERT_EQ(WriteDos("A:\\ZORVA.TXT", "first\r\n"), 0);
  ASSERT_EQ(WriteDos("a:/b.doc", "bb"), 0);  // any case, either slash
  ASSERT_EQ(WriteDos("A:\\ALPHA.DAT", std::string(5000, 'a')), 0);
  ASSERT_EQ(Sh("mmd -i '" + Img("a.img") + "' ::SUB"), 0);
  ASSERT_EQ(WriteDos("A:\\SUB\\IN.TXT", "in"), 0);
  EXPECT_EQ(ReadDos("A:\\alpha.dat"), std::string(5000, 'a'));

  // Entry order, as DOS lists a diskette; the mask as DOS treats it.
  ASSERT_EQ(dos::TrySetFAttr("A:\\B.DOC", dos::kHidden), 0);
  EXPECT_EQ(Listing("A:\\*.*", 0x21), "ZORVA.TXT ALPHA.DAT ");
  EXPECT_EQ(Listing("A:\\*.*", 0x12), "ZORVA.TXT B.DOC ALPHA.DAT SUB ");
  EXPECT_EQ(Listing("A:\\?????.*", 0x3F), "ZORVA.TXT B.DOC ALPHA.DAT SUB ");
  EXPECT_EQ(Listing("A:\\A*.*", 0x3F), "ALPHA.DAT ");
  EXPECT_EQ(Listing("A:\\SUB\\*.*", 0x3F), "IN.TXT ");
  EXPECT_EQ(Listing("A:\\*.NIX", 0x3F), "error 18");
  EXPECT_EQ(Listing("A:\\NOPE\\*.*", 0x3F), "error 3");
  std::uint8_t attr = 0;
  ASSERT_EQ(dos::TryGetFAttr("A:\\B.DOC", attr), 0);
  EXPECT_EQ(attr, dos::kHidden);
  ASSERT_EQ(dos::TryGetFAttr("A:\\SUB", attr), 0);
  EXPECT_EQ(attr, dos::kDirectory);

  // Directories, rename, erase, stamps, text files.
  ASSERT_EQ(dos::TryChDir("A:\\SUB"), 0);
  EXPECT_EQ(dos::CurrentDir().str(), "A:\\SUB");
  EXPECT_EQ(ReadDos("IN.TXT"), "in");
  EXPECT_EQ(ReadDos("..\\B.DOC"), "bb");
  EXPECT_EQ(dos::TryChDir("A:\\ZORVA.TXT"), dos::kPathNotFound);
  ASSERT_EQ(dos::TryChDir("C:\\"), 0);
  EXPECT_EQ(dos::TryRename("A:\\B.DOC", "A:\\SUB\\B2.DOC"), 0);
  EXPECT_EQ(dos::TryRename("A:\\ZORVA.TXT", "A:\\ALPHA.DAT"), dos::kAccessDenied);
  EXPECT_EQ(dos::TryRename("A:\\ZORVA.TXT", "C:\\ZORVA.TXT"), dos::kNotSameDevice);
  EXPECT_EQ(dos::TryErase("A:\\SUB"), dos::kAccessDenied);
  EXPECT_EQ(dos::TryErase("A:\\ALPHA.DAT"), 0);
  EXPECT_EQ(dos::TryErase("A:\\ALPHA.DAT"), dos::kFileNotFound);
  {
    dos::File f;
    f.Assign("A:\\ZORVA.TXT");
    ASSERT_EQ(f.TryReset(), 0);
    std::uint32_t packed = dos::PackTime({1994, 11, 28, 16, 45, 30});
    ASSERT_EQ(f.TrySetFTime(packed), 0);
    ASSERT_EQ(f.TryClose(), 0);
    ASSERT_EQ(f.TryReset(), 0);
    std::uint32_t back = 0;
    ASSERT_EQ(f.TryGetFTime(back), 0);
    EXPECT_EQ(back, packed);
    std::int32_t size = 0;
    ASSERT_EQ(f.TryFileSize(size), 0);
    EXPECT_EQ(size, 7);
  }
  {
    // Append goes before a trailing Ctrl-Z.
    ASSERT_EQ(WriteDos("A:\\LOG.TXT", "one\r\n\x1A"), 0);
    dos::TextFile t;
    t.Assign("A:\\LOG.TXT");
    ASSERT_EQ(t.TryAppend(), 0);
    ASSERT_EQ(t.TryWriteLn("two"), 0);
    ASSERT_EQ(t.TryClose(), 0);
    EXPECT_EQ(ReadDos("A:\\LOG.TXT"), "one\r\ntwo\r\n");
  }
  EXPECT_EQ(dos::TryExec("A:\\ZORVA.TXT", ""), dos::kAccessDenied);  // nothing on an image runs
  EXPECT_EQ(Sh("fsck.fat -n '" + Img("a.img") + "' >/dev/null"), 0);
  EXPECT_EQ(Sh("mtype -i '" + Img("a.img") + "' ::SUB/B2.DOC | grep -qx bb"), 0);
}

TEST_F(ImageDriveTest, BadMissingAndWriteProtectedDiskettes) {
  MapA("format=1440");
  ASSERT_EQ(WriteDos("A:\\KEEP.TXT", "keep"), 0);
  const std::string good = ReadHostFile(Img("a.img"));

  // Taken out: not ready, as a directory drive without its directory.
  ASSERT_EQ(rename(Img("a.img").c_str(), Img("out.img").c_str()), 0);
  EXPECT_EQ(WriteDos("A:\\X.TXT", "x"), dos::kDeviceNotReady);
  EXPECT_EQ(Listing("A:\\*.*", 0x3F), "error 152");
  EXPECT_EQ(dos::DiskFree(1), -1);
  EXPECT_FALSE(HostExists(Img("a.img")));  // format= made it once, at the first use only

  // A bad diskette in its place: general failure, and it stays as it is.
  std::string bad = good;
  dos::fat12::layout::Put(bad.data(), dos::fat12::layout::boot::kBytesPerSector, 0);
  WriteHostFile(Img("a.img"), bad);
  EXPECT_EQ(WriteDos("A:\\X.TXT", "x"), dos::kDeviceGeneralFailure);
  EXPECT_EQ(ReadDos("A:\\KEEP.TXT"), "error 162");
  EXPECT_EQ(dos::TryErase("A:\\KEEP.TXT"), dos::kDeviceGeneralFailure);
  EXPECT_TRUE(ReadHostFile(Img("a.img")) == bad);

  // Write-protected: read, but nothing written.
  WriteHostFile(Img("a.img"), good);
  chmod(Img("a.img").c_str(), 0444);
  EXPECT_EQ(ReadDos("A:\\KEEP.TXT"), "keep");
  EXPECT_EQ(WriteDos("A:\\X.TXT", "x"), dos::kDeviceWriteProtected);
  EXPECT_EQ(dos::TryErase("A:\\KEEP.TXT"), dos::kDeviceWriteProtected);
  EXPECT_EQ(dos::TrySetFAttr("A:\\KEEP.TXT", dos::kReadOnly), dos::kDeviceWriteProtected);
  EXPECT_TRUE(ReadHostFile(Img("a.img")) == good);
}

TEST_F(ImageDriveTest, TheRootTakes224FilesAndRefusesThe225th) {
  MapA("format=1440");
  for (int i = 1; i <= 224; ++i) ASSERT_EQ(WriteDos("A:\\F" + std::to_string(i), ""), 0) << i;
  EXPECT_EQ(WriteDos("A:\\F225", ""), dos::kAccessDenied);
  EXPECT_EQ(WriteDos("A:\\F1", "again"), 0);  // an existing one is emptied and written
  EXPECT_EQ(Sh("fsck.fat -n '" + Img("a.img") + "' >/dev/null"), 0);
}

}  // namespace
