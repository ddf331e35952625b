// Free bytes of a capacity drive on host file systems of their own (small
// tmpfs mounts, as root): where the host's own free bytes are below the
// capacity they are the answer every time, after the layer's writes and after
// writes beside it; where the host has room to spare the capacity decides,
// whatever else fills the host. The mounts are made in a mount namespace of
// the test's own, so that none outlives it, however it ends.

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "dos/disk_space.h"
#include "dos/files.h"
#include "support/files_fixture.h"

namespace {

using filetest::WriteHostFile;

class FreeSpaceTest : public filetest::DriveTest {
 protected:
  void TearDown() override {
    if (mounted_) {
      Load("");  // the drive lets go of the mount first
      umount2(host_.c_str(), MNT_DETACH);
    }
    DriveTest::TearDown();
  }
  // A: on a tmpfs of size bytes, with capacity=.
  bool Mount(const std::string& size, std::int64_t capacity) {
    host_ = tmp / "host";
    mkdir(host_.c_str(), 0755);
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return false;
    if (mount("tmpfs", host_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) return false;
    mounted_ = true;
    mkdir((host_ + "/a").c_str(), 0755);
    Load("A: " + host_ + "/a capacity=" + std::to_string(capacity) + "\n");
    return true;
  }
  std::int64_t HostFree() const {
    struct statvfs vfs {};
    statvfs(host_.c_str(), &vfs);
    return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
  }
  static void Write(const std::string& name, std::size_t n) {
    dos::File f;
    f.Assign(name);
    ASSERT_EQ(f.TryRewrite(), 0);
    std::string data(n, 'x');
    int written = 0;
    ASSERT_EQ(f.TryBlockWrite(data.data(), static_cast<int>(n), written), 0);
    ASSERT_EQ(f.TryClose(), 0);
  }

  std::string host_;
  bool mounted_ = false;
};

TEST_F(FreeSpaceTest, HostBelowTheCapacityIsAskedEveryTime) {
  if (!Mount("1m", 2000000))
    GTEST_SKIP() << "cannot mount a small file system (as root): " << std::strerror(errno);
  EXPECT_EQ(dos::DiskFree(1), HostFree());
  Write("A:\\OURS.DAT", 100000);
  EXPECT_EQ(dos::DiskFree(1), HostFree());
  WriteHostFile(host_ + "/BESIDE.DAT", std::string(300000, 'b'));
  EXPECT_EQ(dos::DiskFree(1), HostFree());
  WriteHostFile(host_ + "/BESIDE.DAT", std::string(900000, 'b'));
  EXPECT_EQ(dos::DiskFree(1), HostFree());
  EXPECT_LT(dos::DiskFree(1), 100000);
}

TEST_F(FreeSpaceTest, HostWithRoomToSpareLeavesTheCapacityToDecide) {
  if (!Mount("16m", 100000))
    GTEST_SKIP() << "cannot mount a small file system (as root): " << std::strerror(errno);
  EXPECT_EQ(dos::DiskFree(1), 100000);
  Write("A:\\OURS.DAT", 10000);
  EXPECT_EQ(dos::DiskFree(1), 100000 - 10240);
  WriteHostFile(host_ + "/BESIDE.DAT", std::string(8 << 20, 'b'));
  EXPECT_EQ(dos::DiskFree(1), 100000 - 10240);
  Write("A:\\MORE.DAT", 20000);
  EXPECT_EQ(dos::DiskFree(1), 100000 - 10240 - 20480);
}

}  // namespace
