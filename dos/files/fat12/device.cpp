// The rules that keep a drive on a block device to diskettes (see device.h).

#include "dos/files/fat12/device.h"

#include <blkid/blkid.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

#include "dos/base/host_cause.h"
#include "dos/errors.h"
#include "dos/files/fat12/look_only.h"

#ifndef BLKGETDISKSEQ
// The fallback is for kernel headers that lack the request. On a kernel that refuses the ioctl,
// Open stores 0 as the sequence, and Changed then reports no change.
#define BLKGETDISKSEQ _IOR(0x12, 128, __u64)
#endif

namespace dos::detail {
namespace {

// In bytes, as BLKGETSIZE64 reports them: 1474560 is 2880 sectors of 512. SizeFault spells the
// same four numbers out in its message, so the two lists must be kept in step.
constexpr std::int64_t kDisketteSizes[] = {1474560, 1228800, 737280, 368640};

std::string SysfsDir(dev_t dev) {
  // The directory is named by device number, so it is found whichever symlink the drive map uses
  // for the device.
  return "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
}

// Whether sysfs calls the device's medium removable; a partition asks its disk.
bool Removable(dev_t dev) {
  std::string dir = SysfsDir(dev);
  std::ifstream flag(dir + "/removable");
  if (!flag) {
    // A partition's directory holds "partition" but no "removable". The link resolves to a path
    // such as .../block/sdc/sdc1, and cutting at the last slash leaves the disk's own directory,
    // .../block/sdc.
    char real[PATH_MAX];
    if (access((dir + "/partition").c_str(), F_OK) != 0 || realpath(dir.c_str(), real) == nullptr)
      return false;
    std::string parent(real);
    flag.open(parent.substr(0, parent.rfind('/')) + "/removable");
  }
  int value = 0;
  // A flag that is missing or holds no number counts as not removable, so doubt leads to a
  // refusal.
  return static_cast<bool>(flag >> value) && value == 1;
}

// Where the device is mounted, or "".
std::string MountPoint(dev_t dev) {
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  std::string want = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  while (std::getline(in, line)) {
    // The leading fields are mount id, parent id, major:minor, root and mount point. Comparing the
    // number finds the mount even when it was made under another name for the device.
    std::istringstream words(line);
    std::string id, parent, number, root, point;
    if (words >> id >> parent >> number >> root >> point && number == want) return point;
  }
  return {};
}

std::string NotRemovable(std::string_view fixedWord) {
  return "not removable (sysfs), so taken for no diskette drive (" + std::string(fixedWord) +
         " says it is one)";
}

std::string SizeFault(std::int64_t size) {
  return std::to_string(size) + " bytes is no diskette size (1474560, 1228800, 737280 or 368640)";
}

}  // namespace

bool IsDisketteSize(std::int64_t bytes) {
  for (std::int64_t s : kDisketteSizes)
    if (bytes == s) return true;
  return false;
}

std::string DeviceLineFault(const std::string& path, bool fixed) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  if (!S_ISBLK(st.st_mode))
    return path + " is no block device (a diskette image is named without 'device')";
  if (!fixed && !Removable(st.st_rdev)) return path + " is " + NotRemovable("fixed");
  return {};
}

std::string RecognisedContent(int fd, std::string& error) {
  error.clear();
  blkid_probe pr = blkid_new_probe();
  if (pr == nullptr) {
    error = "libblkid: out of memory";
    return {};
  }
  std::string found;
  if (blkid_probe_set_device(pr, fd, 0, 0) != 0) {
    error = "libblkid cannot look at it";
  } else {
    blkid_probe_enable_superblocks(pr, 1);
    blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_TYPE);
    blkid_probe_enable_partitions(pr, 1);
    blkid_probe_set_partitions_flags(pr, BLKID_PARTS_MAGIC);
    const char* value = nullptr;
    // The safe probe also looks for signatures that contradict each other and answers -2 for them.
    // That counts as content, not as an error, because the medium is then certainly not empty.
    switch (blkid_do_safeprobe(pr)) {
      case 0:
        if (blkid_probe_lookup_value(pr, "TYPE", &value, nullptr) == 0)
          found = "file system " + std::string(value);
        else if (blkid_probe_lookup_value(pr, "PTTYPE", &value, nullptr) == 0)
          found = "partition table " + std::string(value);
        else found = "a signature libblkid knows";
        break;
      case 1:
        break;  // nothing it knows
      case -2:
        found = "more than one file system";
        break;
      default:
        error = "libblkid cannot read it";
    }
  }
  // The values looked up belong to the probe, so they were copied into found before this. The
  // descriptor stays open for the caller.
  blkid_free_probe(pr);
  return found;
}

// Every failure after the open attempt leaves through here, so a refused device is never left
// open. The cause is noted first, and path_ must already name the device.
int DisketteDevice::Refuse(int code, std::string_view who, const std::string& reason) {
  NoteHostCause({who.empty() ? "open" : "open " + std::string(who), "", path_, reason});
  Close();
  return code;
}

int DisketteDevice::Open(const std::string& path, bool fixed, std::string_view who,
                         std::string_view fixedWord) {
  Close();
  path_ = path;
  readOnly_ = false;
  // Looking only: read-only, and write-protected where a program could not
  // open it for writing.
  if (LookOnly()) readOnly_ = faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
  fd_ = open(path.c_str(), (LookOnly() ? O_RDONLY : O_RDWR) | O_EXCL | O_CLOEXEC);
  // Saved at once, since the calls that follow may overwrite errno.
  int err = errno;
  if (fd_ < 0 && !LookOnly() && (err == EROFS || err == EACCES || err == EPERM)) {
    // The second attempt turns a write-protected diskette into a read-only opening. If it fails
    // too, its own error is the one reported.
    fd_ = open(path.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    readOnly_ = fd_ >= 0;
    if (fd_ < 0) err = errno;
  }
  if (fd_ < 0) {
    std::string why = std::strerror(err);
    if (err == ENOENT || err == ENXIO || err == ENODEV || err == ENOMEDIUM)
      return Refuse(kDeviceNotReady, who, "no diskette in the drive (" + why + ")");
    if (err == EBUSY) {
      struct stat st {};
      std::string point = stat(path.c_str(), &st) == 0 ? MountPoint(st.st_rdev) : std::string();
      if (!point.empty())
        return Refuse(kDeviceGeneralFailure, who, "mounted on " + point + ": unmount it first");
      return Refuse(kAccessDenied, who, "in use by another program (" + why + ")");
    }
    if (err == EACCES || err == EPERM)
      return Refuse(kDeviceGeneralFailure, who,
                    why + ": the user needs read and write access to the device");
    return Refuse(kDeviceGeneralFailure, who, why);
  }
  // The open descriptor is examined, not the path, so the checks apply to the very device that was
  // opened even if the node has been replaced meanwhile.
  struct stat st {};
  if (fstat(fd_, &st) != 0 || !S_ISBLK(st.st_mode))
    return Refuse(kDeviceGeneralFailure, who, "no block device");
  if (!fixed && !Removable(st.st_rdev))
    return Refuse(kDeviceGeneralFailure, who, NotRemovable(fixedWord));
  std::uint64_t size = 0;
  if (ioctl(fd_, BLKGETSIZE64, &size) != 0)
    return Refuse(kDeviceGeneralFailure, who, std::string("size: ") + std::strerror(errno));
  size_ = static_cast<std::int64_t>(size);
  // This must come before the size check, which would report an empty drive as a wrong size (162)
  // instead of not ready (152).
  if (size_ == 0) return Refuse(kDeviceNotReady, who, "no diskette in the drive (size 0)");
  if (!IsDisketteSize(size_)) return Refuse(kDeviceGeneralFailure, who, SizeFault(size_));
  int ro = 0;
  // The ioctl can only add write protection; when it fails, what the opening found stands.
  if (ioctl(fd_, BLKROGET, &ro) == 0 && ro != 0) readOnly_ = true;
  sequence_ = 0;
  if (ioctl(fd_, BLKGETDISKSEQ, &sequence_) != 0) sequence_ = 0;
  return kOk;
}

// May be called repeatedly. readOnly_ and sequence_ are kept, so their getters still answer after
// closing.
void DisketteDevice::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  size_ = 0;
}

// False also means that nothing can be told: the device is closed, the kernel keeps no count, or
// the ioctl fails.
bool DisketteDevice::Changed() const {
  std::uint64_t now = 0;
  if (fd_ < 0 || sequence_ == 0 || ioctl(fd_, BLKGETDISKSEQ, &now) != 0) return false;
  return now != sequence_;
}

int DisketteDevice::ReadAt(void* buf, std::size_t n, std::int64_t offset) const {
  auto* p = static_cast<std::uint8_t*>(buf);
  // pread may deliver less than asked. If 512 of 1024 bytes arrive, the next pass reads the other
  // 512 at offset + 512. After an error the buffer may be partly filled.
  while (n > 0) {
    ssize_t r = pread(fd_, p, n, offset);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno;
    if (r == 0) return EIO;  // past the medium's end
    p += r;
    n -= static_cast<std::size_t>(r);
    offset += r;
  }
  return 0;
}

int DisketteDevice::WriteAt(const void* buf, std::size_t n, std::int64_t offset) const {
  if (LookOnly()) return EROFS;  // never, whatever asks
  const auto* p = static_cast<const std::uint8_t*>(buf);
  while (n > 0) {
    ssize_t r = pwrite(fd_, p, n, offset);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno;
    // Without this, a write that makes no progress would repeat forever.
    if (r == 0) return ENOSPC;
    p += r;
    n -= static_cast<std::size_t>(r);
    offset += r;
  }
  return 0;
}

int DisketteDevice::Sync() const { return fdatasync(fd_) == 0 ? 0 : errno; }

// Length 0 means up to the end. Pages not yet written out are not dropped by this advice, so
// changes need Sync first.
void DisketteDevice::DropCache() const { posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED); }

}  // namespace dos::detail
