// A drive on a diskette drive's device (a loop device) through the file
// services: the device is held between operations and let go while a key is
// awaited (LetGoOnEveryDrive), a diskette changed then is taken afresh, and
// a file being written keeps the device however the program waits.

#include <unistd.h>

#include "dos/errors.h"
#include "dos/files.h"
#include "dos/files/fat12/device.h"
#include "dos/files/paths.h"
#include "support/files_fixture.h"
#include "support/host_tools.h"
#include "support/loop_device.h"

namespace {

using dos::detail::DisketteDevice;
using filetest::ReadDos;
using filetest::WriteDos;
using testsupport::LoopDevice;
using testsupport::Sh;

class DeviceDriveTest : public filetest::DriveTest {
 protected:
  void SetUp() override {
    if (std::string why = testsupport::LoopDevicesMissing(); !why.empty()) GTEST_SKIP() << why;
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    DriveTest::SetUp();
  }
  // A freshly formatted diskette with the file NAME on it.
  std::string Diskette(const std::string& image, const std::string& name) {
    std::string path = tmp / image;
    EXPECT_EQ(0, Sh("mkfs.fat -C '" + path + "' 1440 >/dev/null && echo " + name + " > '" +
                    (tmp / name) + "' && mcopy -i '" + path + "' '" + (tmp / name) + "' ::"));
    return path;
  }
  // Whether another program could take the device now.
  static bool Free(const std::string& device) {
    DisketteDevice other;
    return other.Open(device, true, "") == 0;
  }
};

TEST_F(DeviceDriveTest, TheDiskettePutInWhileAKeyIsAwaitedIsTakenAfresh) {
  LoopDevice loop;
  ASSERT_TRUE(loop.Attach(Diskette("one.img", "EINS.TXT")));
  Load("A: " + loop.Path() + " device fixed\n");
  EXPECT_EQ("EINS.TXT ", Listing("A:\\*.*", dos::kAnyFile));
  EXPECT_EQ(0, WriteDos("A:\\NEU.DAT", "neu"));
  EXPECT_FALSE(Free(loop.Path()));  // held between operations
  dos::detail::LetGoOnEveryDrive();
  EXPECT_TRUE(Free(loop.Path()));
  ASSERT_TRUE(loop.Swap(Diskette("two.img", "ZWEI.TXT")));
  EXPECT_EQ("ZWEI.TXT ", Listing("A:\\*.*", dos::kAnyFile));
  EXPECT_EQ(0, Sh("mdir -b -i '" + (tmp / "one.img") + "' :: | grep -q NEU.DAT"));
  // Taken out: no diskette in the drive.
  dos::detail::LetGoOnEveryDrive();
  loop.Empty();
  EXPECT_EQ(-1, dos::DiskFree(1));
  EXPECT_EQ(dos::kDeviceNotReady, WriteDos("A:\\X.DAT", "x"));
}

// The same diskette rewritten meanwhile (by zorva-write-diskette, say): the
// kernel saw no new medium, but its boot sector tells.
TEST_F(DeviceDriveTest, ADisketteRewrittenWhileAKeyIsAwaitedIsTakenAfresh) {
  LoopDevice loop;
  ASSERT_TRUE(loop.Attach(Diskette("one.img", "EINS.TXT")));
  Load("A: " + loop.Path() + " device fixed\n");
  EXPECT_EQ("EINS.TXT ", Listing("A:\\*.*", dos::kAnyFile));
  dos::detail::LetGoOnEveryDrive();
  Diskette("two.img", "ZWEI.TXT");
  ASSERT_EQ(0, Sh("dd if='" + (tmp / "two.img") + "' of=" + loop.Path() +
                  " bs=9216 conv=fsync status=none"));
  EXPECT_EQ("ZWEI.TXT ", Listing("A:\\*.*", dos::kAnyFile));
}

TEST_F(DeviceDriveTest, AFileBeingWrittenKeepsTheDevice) {
  LoopDevice loop;
  ASSERT_TRUE(loop.Attach(Diskette("one.img", "EINS.TXT")));
  Load("A: " + loop.Path() + " device fixed\n");
  dos::File f;
  f.Assign("A:\\OFFEN.DAT");
  ASSERT_EQ(0, f.TryRewrite());
  int written = 0;
  ASSERT_EQ(0, f.TryBlockWrite("abc", 3, written));
  dos::detail::LetGoOnEveryDrive();
  EXPECT_FALSE(Free(loop.Path()));
  ASSERT_EQ(0, f.TryBlockWrite("def", 3, written));
  ASSERT_EQ(0, f.TryClose());
  dos::detail::LetGoOnEveryDrive();
  EXPECT_TRUE(Free(loop.Path()));
  EXPECT_EQ(0, Sh("mtype -i " + loop.Path() + " ::OFFEN.DAT 2>/dev/null | grep -qx abcdef"));
}

}  // namespace
