// The rules for a diskette drive on a block device, on loop devices: what is
// taken, what is refused and why, in DOS codes and host causes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "dos/base/host_cause.h"
#include "dos/errors.h"
#include "dos/files/fat12/device.h"
#include "support/host_files.h"
#include "support/loop_device.h"

namespace {

using dos::detail::DeviceLineFault;
using dos::detail::DisketteDevice;
using testsupport::LoopDevice;
using testsupport::Sh;

// Each test makes its own backing file under a fresh temporary directory and attaches it to a loop
// device of its own, so that no test sees another's medium.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp keeps the test body from running, so the bodies may rely on loop devices
    // being there.
    if (std::string why = testsupport::LoopDevicesMissing(); !why.empty()) GTEST_SKIP() << why;
  }
  // A backing file of size bytes.
  std::string Backing(const std::string& name, long size) {
    std::string path = root + "/" + name;
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    // ftruncate leaves the file without written data, and it reads as zeros. That is enough here,
    // since these tests look at size, state and raw sectors, not at a file system.
    EXPECT_EQ(0, ftruncate(fd, size));
    close(fd);
    return path;
  }
  // An empty string stands for no cause noted, so a search for words in it fails as an expectation
  // instead of reading through a null pointer.
  std::string Reason() {
    const dos::HostCause* c = dos::LastHostCause();
    return c ? dos::HostCauseText(*c) : "";
  }

  testsupport::TempDir tmp{"zorva-device"};
  // Initialised from tmp, so tmp must stay declared before it.
  std::string root = tmp.path();
};

TEST_F(DeviceTest, ADisketteSizedDeviceIsTakenWithFixed) {
  LoopDevice loop;
  ASSERT_TRUE(loop.Attach(Backing("a.img", 1474560)));
  DisketteDevice d;
  ASSERT_EQ(0, d.Open(loop.Path(), true, "drive A")) << Reason();
  EXPECT_EQ(1474560, d.Size());
  EXPECT_FALSE(d.ReadOnly());
  EXPECT_FALSE(d.Changed());
  // The rest of the sector is zero-filled, which ends the string for the comparison of what is
  // read back.
  char sector[512] = "ZORVA";
  EXPECT_EQ(0, d.WriteAt(sector, sizeof sector, 512));
  EXPECT_EQ(0, d.Sync());
  char back[512] = {};
  // The read-back comes after the sync and the dropped cache and goes into a zeroed buffer, so
  // that a read which delivers nothing cannot pass.
  d.DropCache();
  EXPECT_EQ(0, d.ReadAt(back, sizeof back, 512));
  EXPECT_STREQ("ZORVA", back);
  EXPECT_NE(0, d.ReadAt(back, sizeof back, 1474560));  // past the end
  // The second program that asks for it is told it is in use.
  DisketteDevice other;
  // Asked for while d still holds the device. Were d closed first, the second open would have
  // nothing to collide with.
  EXPECT_EQ(dos::kAccessDenied, other.Open(loop.Path(), true, "drive A"));
  EXPECT_NE(std::string::npos, Reason().find("in use by another program")) << Reason();
}

TEST_F(DeviceTest, AReadOnlyDeviceIsAWriteProtectedDiskette) {
  LoopDevice loop;
  ASSERT_TRUE(loop.Attach(Backing("a.img", 737280), true));
  DisketteDevice d;
  // Opened with the same arguments as a writable device, so the read-only state can only come from
  // the device itself.
  ASSERT_EQ(0, d.Open(loop.Path(), true, "drive A")) << Reason();
  EXPECT_TRUE(d.ReadOnly());
  EXPECT_EQ(737280, d.Size());
}

// Each refusal with its code and the words of its host cause.
TEST_F(DeviceTest, RefusalsNameTheDeviceAndWhy) {
  struct Case {
    const char* what;
    long size;  // of the backing file; -1: a regular file, no device
    bool fixed;
    int code;
    const char* reason;
  } cases[] = {
      {"a loop device is not removable", 1474560, false, dos::kDeviceGeneralFailure,
       "not removable (sysfs)"},
      {"no diskette size", 1000448, true, dos::kDeviceGeneralFailure,
       "1000448 bytes is no diskette size"},
      {"a hard disk's size", 1474560 * 2, true, dos::kDeviceGeneralFailure,
       "2949120 bytes is no diskette size"},
      {"a plain file", -1, true, dos::kDeviceGeneralFailure, "no block device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, a cause left by the case before could satisfy the search for this one's words.
    dos::ClearHostCause();
    // A plain file gets the full 1474560 bytes, a diskette's size, so that its size cannot be the
    // reason for the refusal.
    std::string backing = Backing("b.img", c.size < 0 ? 1474560 : c.size);
    LoopDevice loop;
    std::string path = backing;
    // For size -1 nothing is attached and path stays the backing file's own.
    if (c.size >= 0) {
      ASSERT_TRUE(loop.Attach(backing));
      path = loop.Path();
    }
    DisketteDevice d;
    EXPECT_EQ(c.code, d.Open(path, c.fixed, "drive A"));
    EXPECT_FALSE(d.IsOpen());
    std::string reason = Reason();
    EXPECT_NE(std::string::npos, reason.find(c.reason)) << reason;
    EXPECT_NE(std::string::npos, reason.find("open drive A: " + path)) << reason;
  }
}

TEST_F(DeviceTest, NoDisketteIsNotReady) {
  LoopDevice loop;
  ASSERT_TRUE(loop.Attach(Backing("a.img", 1474560)));
  loop.Empty();  // the node stays, without a medium: size 0
  DisketteDevice d;
  // The failed open leaves d closed, and the same object is used again for the missing node below.
  EXPECT_EQ(dos::kDeviceNotReady, d.Open(loop.Path(), true, "drive A"));
  EXPECT_NE(std::string::npos, Reason().find("no diskette in the drive")) << Reason();
  // An unplugged drive: the node is gone.
  EXPECT_EQ(dos::kDeviceNotReady, d.Open(root + "/usb-gone", true, "drive A"));
}

TEST_F(DeviceTest, AMountedDeviceIsRefused) {
  LoopDevice loop;
  std::string backing = Backing("a.img", 1474560);
  // A missing mkfs.ext2 gives a non-zero status as well, so the test is skipped on such a host and
  // does not fail.
  if (Sh("mkfs.ext2 -q -F '" + backing + "' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no mkfs.ext2";
  ASSERT_TRUE(loop.Attach(backing));
  std::string point = root + "/mnt";
  ASSERT_EQ(0, Sh("mkdir -p '" + point + "'"));
  // Mounting depends on the host's rights and its kernel, which is no matter of the rule tested
  // here.
  if (mount(loop.Path().c_str(), point.c_str(), "ext2", 0, nullptr) != 0)
    GTEST_SKIP() << "ext2 cannot be mounted here: " << std::strerror(errno);
  DisketteDevice d;
  int rc = d.Open(loop.Path(), true, "drive A");
  std::string reason = Reason();
  // Code and reason are already saved, so the mount is undone before they are judged and is not
  // left behind on the temporary directory.
  umount(point.c_str());
  EXPECT_EQ(dos::kDeviceGeneralFailure, rc);
  EXPECT_NE(std::string::npos, reason.find("mounted on " + point + ": unmount it first")) << reason;
}

// DeviceLineFault gives the fault as text, and an empty text accepts the line. A path that does
// not exist is accepted even without fixed, although Open answers kDeviceNotReady for one: a drive
// may be plugged in later.
TEST_F(DeviceTest, AMapLineIsJudgedWithoutADiskette) {
  LoopDevice loop;
  ASSERT_TRUE(loop.Attach(Backing("a.img", 1474560)));
  EXPECT_EQ("", DeviceLineFault(loop.Path(), true));
  EXPECT_NE(std::string::npos, DeviceLineFault(loop.Path(), false).find("is not removable"));
  EXPECT_NE(std::string::npos, DeviceLineFault(root + "/a.img", true).find("is no block device"));
  EXPECT_EQ("", DeviceLineFault(root + "/usb-unplugged", false));
}

}  // namespace
