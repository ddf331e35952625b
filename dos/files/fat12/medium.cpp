// The medium under the FAT12 engine; a diskette image file (see medium.h).

#include "dos/files/fat12/medium.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "dos/base/host_cause.h"
#include "dos/errors.h"
#include "dos/files/fat12/look_only.h"

namespace dos::fat12 {

namespace {

constexpr std::size_t kHeadBytes = 64;  // what tells one diskette from another

bool Same(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mode == b.st_mode && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

void Medium::NoteCause(std::string operation, std::string reason) const {
  NoteHostCause({std::move(operation), "", HostPath(), std::move(reason)});
}

void Medium::NoteError(std::string operation, int err) const {
  NoteHostError(operation, "", HostPath(), err);
}

int Medium::Unchanged(const void* was, std::size_t n, std::int64_t offset) {
  std::vector<std::uint8_t> now(n);
  if (int r = Read(now.data(), n, offset); r != kOk) return r;
  if (std::memcmp(now.data(), was, n) == 0) return kOk;
  changedBehind_ = true;
  NoteCause("write diskette", "changed by another program while in use (bytes " +
                                  std::to_string(offset) + " to " + std::to_string(offset + n) +
                                  ")");
  return kDeviceGeneralFailure;
}

int ImageMedium::Open() {
  Close();
  struct stat st {};
  if (stat(path_.c_str(), &st) != 0) {
    ChangeLine s = Gone(errno);
    return s == ChangeLine::kNotReady ? kDeviceNotReady : kDeviceGeneralFailure;
  }
  seen_ = st;
  if (!S_ISREG(st.st_mode)) {
    NoteCause("open diskette", "not a regular file");
    return kDeviceGeneralFailure;
  }
  if (int r = OpenFile(st.st_mode); r != kOk) return r;
  if (fstat(fd_, &seen_) != 0 || !S_ISREG(seen_.st_mode) || seen_.st_size != st.st_size) {
    NoteCause("open diskette", "replaced while it was opened");
    return kDeviceGeneralFailure;
  }
  bytes_ = static_cast<std::uint64_t>(st.st_size);
  ownWrite_ = false;
  return Read(boot_, sizeof boot_, 0);
}

// Read-only when its owner may not write it, or the host refuses to open it
// for writing.
int ImageMedium::OpenFile(mode_t mode) {
  readOnly_ = (mode & S_IWUSR) == 0;
  readOnlyReason_ = readOnly_ ? "its owner may not write it" : "";
  if (detail::LookOnly()) {
    // Write-protected as a program would find it, and opened for reading.
    if (!readOnly_ && faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS) != 0) {
      readOnly_ = true;
      readOnlyReason_ = std::strerror(errno);
    }
    fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  } else {
    fd_ = open(path_.c_str(), (readOnly_ ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd_ < 0 && !readOnly_ && (errno == EACCES || errno == EROFS || errno == EPERM)) {
      readOnly_ = true;
      readOnlyReason_ = std::strerror(errno);
      fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    }
  }
  if (fd_ >= 0) return kOk;
  int err = errno;
  NoteError("open diskette", err);
  return err == ENOENT ? kDeviceNotReady : kDeviceGeneralFailure;
}

void ImageMedium::Close() {
  if (fd_ >= 0) close(fd_);  // lets go of the lock too
  fd_ = -1;
  locked_ = false;
}

Medium::ChangeLine ImageMedium::Gone(int err) {
  seen_ = {};
  NoteError("open diskette", err);
  return err == ENOENT || err == ENOTDIR ? ChangeLine::kNotReady : ChangeLine::kUnreadable;
}

Medium::ChangeLine ImageMedium::Look(bool mounted) {
  struct stat st {};
  if (stat(path_.c_str(), &st) != 0) return Gone(errno);
  if (!mounted) return Same(st, seen_) ? ChangeLine::kSame : ChangeLine::kChanged;
  // Written by our hand under the lock (a file still open for writing): the
  // times moved, but no one who keeps to the lock wrote beside us.
  if (ownWrite_ && locked_ && st.st_dev == seen_.st_dev && st.st_ino == seen_.st_ino) {
    seen_ = st;
    ownWrite_ = false;
  }
  if (!Same(st, seen_)) return ChangeLine::kChanged;
  // The same file with the same times may still hold another diskette if it
  // was copied over within one tick of the host clock: its boot sector tells.
  // Not again while we hold the lock we looked under: no one who keeps to it
  // has written since.
  if (locked_ && !lockFresh_) return ChangeLine::kSame;
  lockFresh_ = false;
  std::uint8_t head[kHeadBytes];
  if (Read(head, sizeof head, 0) != kOk || std::memcmp(head, boot_, sizeof head) != 0)
    return ChangeLine::kChanged;
  return ChangeLine::kSame;
}

int ImageMedium::Lock() {
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    NoteCause("lock diskette", "another program is writing it");
    return kAccessDenied;
  }
  locked_ = true;  // or a host without locks
  lockFresh_ = true;
  return kOk;
}

void ImageMedium::Unlock() {
  // The image as our writes left it, taken before anyone else may write.
  if (ownWrite_ && fstat(fd_, &seen_) == 0) ownWrite_ = false;
  flock(fd_, LOCK_UN);
  locked_ = false;
}

int ImageMedium::Read(void* buf, std::size_t n, std::int64_t off) {
  auto* p = static_cast<std::uint8_t*>(buf);
  while (n > 0) {
    ssize_t r = pread(fd_, p, n, off);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) NoteError("read diskette", errno);
    if (r == 0) NoteCause("read diskette", "it ends at byte " + std::to_string(off));
    if (r <= 0) return kDeviceGeneralFailure;
    p += r;
    n -= static_cast<std::size_t>(r);
    off += r;
  }
  return kOk;
}

int ImageMedium::Write(const void* buf, std::size_t n, std::int64_t off) {
  if (detail::LookOnly()) {
    NoteCause("write diskette", "only looked at: nothing is written");
    return kDeviceWriteProtected;
  }
  ownWrite_ = true;
  const auto* p = static_cast<const std::uint8_t*>(buf);
  while (n > 0) {
    ssize_t r = pwrite(fd_, p, n, off);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      NoteError("write diskette", r < 0 ? errno : ENOSPC);
      return kDeviceGeneralFailure;
    }
    p += r;
    n -= static_cast<std::size_t>(r);
    off += r;
  }
  return kOk;
}

}  // namespace dos::fat12
