// Loop devices as diskette drives in tests: a backing file attached with
// losetup is a block device of the file's size, read-only with -r, and
// without a file it is a drive with no diskette. Needs root and the loop
// driver; LoopDevicesMissing says why a test must be skipped.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/host_tools.h"

namespace testsupport {

// "" when loop devices can be set up here, else why not.
inline std::string LoopDevicesMissing() {
  if (geteuid() != 0) return "loop devices need root";
  struct stat st {};
  if (stat("/dev/loop-control", &st) != 0) return "no /dev/loop-control (no loop driver)";
  WithSbinOnPath();
  if (Sh("command -v losetup >/dev/null") != 0) return "no losetup";
  return {};
}

// One loop device, detached when it goes. Its node is one of its own above
// those losetup -f hands out (made when missing), kept its own by a lock
// file for the object's life, so that no other test takes it while it is
// empty or being changed (the shell tests keep to the same locks).
class LoopDevice {
 public:
  LoopDevice() = default;
  ~LoopDevice() { Detach(); }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  // A free loop device on backing; false when none could be set up.
  bool Attach(const std::string& backing, bool readOnly = false) {
    Detach();
    for (int n = 128; n < 192; ++n) {
      std::string node = "/dev/loop" + std::to_string(n);
      int lock = open((LockDir() + "/zorva-loop" + std::to_string(n) + ".lock").c_str(),
                      O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) == 0 &&
          Sh(Setup(node, backing, readOnly) + " 2>/dev/null") == 0) {
        path_ = node;
        backing_ = backing;
        lock_ = lock;
        return true;
      }
      if (lock >= 0) close(lock);
    }
    return false;
  }

  // The same node on another backing file (a diskette changed in the drive);
  // the device must not be open.
  bool Swap(const std::string& backing, bool readOnly = false) {
    if (path_.empty()) return false;
    Empty();
    for (int tries = 0; tries < 50; ++tries, usleep(100000))
      if (Sh(Setup(path_, backing, readOnly) + " 2>/dev/null") == 0) {
        backing_ = backing;
        return true;
      }
    return false;
  }

  // The node stays ours, without a backing file: no diskette in the drive.
  // A detach while someone still has the node open (udev's probe after an
  // attach) completes only when they close it: wait until the node is empty.
  void Empty() {
    if (Holds()) {
      Sh("losetup -d " + path_ + " 2>/dev/null");
      for (int tries = 0; tries < 50 && !Unbound(); ++tries) usleep(100000);
    }
    backing_.clear();
  }

  void Detach() {
    Empty();
    path_.clear();
    if (lock_ >= 0) close(lock_);
    lock_ = -1;
  }

  const std::string& Path() const { return path_; }

 private:
  static std::string Setup(const std::string& node, const std::string& backing, bool readOnly) {
    return std::string("losetup ") + (readOnly ? "-r " : "") + node + " '" + backing + "'";
  }
  bool Holds() const {
    if (path_.empty() || backing_.empty()) return false;
    ShellRun r = ShOutput("losetup -n -O BACK-FILE " + path_);
    return r.status == 0 && r.out.rfind(backing_, 0) == 0;
  }

  bool Unbound() const { return Sh("losetup " + path_ + " >/dev/null 2>&1") != 0; }

  static std::string LockDir() { return access("/run/lock", W_OK) == 0 ? "/run/lock" : "/tmp"; }

  std::string path_;
  std::string backing_;
  int lock_ = -1;
};

}  // namespace testsupport
