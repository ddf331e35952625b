// Loop devices as diskette drives in tests: a backing file attached with
// losetup is a block device of the file's size, read-only with -r, and
// without a file it is a drive with no diskette. Needs root and the loop
// driver; LoopDevicesMissing says why a test must be skipped.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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

// One loop device, detached when it goes.
class LoopDevice {
 public:
  LoopDevice() = default;
  ~LoopDevice() { Detach(); }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  // A free loop device on backing; false when none could be set up.
  bool Attach(const std::string& backing, bool readOnly = false) {
    Detach();
    std::string cmd =
        std::string("losetup -f --show ") + (readOnly ? "-r " : "") + "'" + backing + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return false;
    char buf[256] = {};
    if (fgets(buf, sizeof buf, p) == nullptr) buf[0] = 0;
    pclose(p);
    path_ = buf;
    while (!path_.empty() && (path_.back() == '\n' || path_.back() == ' ')) path_.pop_back();
    owned_ = !path_.empty();
    return owned_;
  }

  // The same node on another backing file (a diskette changed in the drive);
  // the device must not be open.
  bool Swap(const std::string& backing, bool readOnly = false) {
    if (!owned_) return false;
    Sh("losetup -d " + path_);
    std::string ro = readOnly ? "-r " : "";
    return Sh("losetup " + ro + path_ + " '" + backing + "'") == 0;
  }

  // The node stays ours, without a backing file: no diskette in the drive.
  void Empty() {
    if (owned_) Sh("losetup -d " + path_ + " 2>/dev/null");
  }

  void Detach() {
    if (owned_) Sh("losetup -d " + path_ + " 2>/dev/null");
    owned_ = false;
  }

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  bool owned_ = false;
};

}  // namespace testsupport
