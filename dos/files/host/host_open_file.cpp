// Open host files and host time stamps.

#include "dos/files/host/host_open_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "dos/base/host_cause.h"
#include "dos/base/host_io.h"
#include "dos/clock.h"
#include "dos/errors.h"

namespace dos::detail {

namespace {

// The host file behind an open handle, for the cause of a failure: the
// handle knows it, whatever name it was opened by.
std::string HostPathOf(int fd) {
  // readlink adds no terminating zero, so the string is built from the length it returns. When it
  // fails, the /proc link itself serves as the name.
  char buf[4096];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = readlink(link.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : link;
}

}  // namespace

std::uint32_t PackHostTime(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  return PackTime(
      DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

// Local time to host time without mktime, which looks at the zone file on
// every call: take the fields as UTC and correct by the zone's offset there
// (twice, for a change of daylight saving time in between).
time_t UnpackHostTime(std::uint32_t packed) {
  DateTime d = UnpackTime(packed);
  struct tm tm {};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day;
  tm.tm_hour = d.hour;
  tm.tm_min = d.min;
  tm.tm_sec = d.sec;
  time_t asUtc = timegm(&tm);
  time_t t = asUtc;
  // With a zone one hour ahead of UTC, a packed 12:00 gives asUtc = 12:00 UTC. The first pass
  // reads an offset of 3600 and sets t to 11:00 UTC; the second reads the offset in force at 11:00
  // UTC and subtracts it from asUtc again, not from t.
  for (int i = 0; i < 2; ++i) {
    struct tm local {};
    localtime_r(&t, &local);
    t = asUtc - local.tm_gmtoff;
  }
  return t;
}

HostOpenFile::HostOpenFile(int fd, bool readOnly, std::shared_ptr<HostUsage> usage,
                           std::int64_t size, const struct stat* seen)
    : fd_(fd), readOnly_(readOnly), usage_(std::move(usage)), size_(size) {
  // Only a reading handle takes over the look: Look() asks the host again for a writing one, whose
  // size and stamp move with its own writes.
  if (seen != nullptr && readOnly_) {
    st_ = *seen;
    seen_ = true;
  }
}

HostOpenFile::~HostOpenFile() {
  if (fd_ >= 0) close(fd_);
}

void HostOpenFile::KnowEnd(DirectoryCache* cache, std::weak_ptr<void> alive, KeptLookPtr look) {
  cache_ = cache;
  alive_ = std::move(alive);
  look_ = std::move(look);
}

int HostOpenFile::Read(void* buf, std::size_t n, std::size_t& got) {
  got = 0;
  // alive_ is tested before cache_ is touched, because the plain pointer may outlive the cache.
  bool watched = look_ && readOnly_ && !alive_.expired() && cache_->TakeReports();
  if (watched && endAt_ == pos_ && look_->valid && look_->changes == endChanges_) return kOk;
  // The count is taken before the read, so a change reported later differs from endChanges_ and
  // sends the next read to the host. For a file of 100 bytes read 64 at a time, the second read
  // gets 36 and sets endAt_ to 100; the third returns 0 bytes without a host call while the count
  // holds.
  unsigned changes = watched ? look_->changes : 0;
  endAt_ = -1;
  for (;;) {
    ssize_t r = read(fd_, buf, n);
    if (r < 0 && errno == EINTR) continue;
    // The host gives EBADF also for a descriptor not open for reading, so reading a write-only
    // handle is refused as access denied.
    if (r < 0 && errno == EBADF) return kAccessDenied;
    if (r < 0) {
      int e = errno;
      NoteHostError("read", "", HostPathOf(fd_), e);
      return kDiskReadError;
    }
    got = static_cast<std::size_t>(r);
    pos_ += r;
    if (watched && got < n && look_->valid) {
      endAt_ = pos_;
      endChanges_ = changes;
    }
    return kOk;
  }
}

int HostOpenFile::Write(const void* data, std::size_t n) {
  std::size_t done = WriteAll(fd_, data, n);
  // A short write still moved the host's position by done bytes, so these are counted before the
  // failure is looked at.
  NoteHostWrite(static_cast<std::int64_t>(done));
  Grown(static_cast<std::int64_t>(done));
  if (done == n) return kOk;
  int e = errno;
  if (usage_ && done > 0) usage_->known = false;  // where it stopped is the host's business
  if (e != EBADF) NoteHostError("write", "", HostPathOf(fd_), e);
  return e == EBADF || ErrnoToDos(e, kDiskWriteError) == kAccessDenied ? kAccessDenied
                                                                       : kDiskWriteError;
}

int HostOpenFile::Seek(std::int64_t offset, int whence, std::int64_t& pos) {
  off_t r = lseek(fd_, static_cast<off_t>(offset), whence);
  if (r < 0) return kDiskReadError;
  // pos_ has to follow the host's offset: Read compares it with endAt_, and Grown works out the
  // new end from it.
  pos = pos_ = r;
  return kOk;
}

int HostOpenFile::Truncate(std::int64_t size) {
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    int e = errno;
    NoteHostError("truncate", "", HostPathOf(fd_), e);
    return kDiskWriteError;
  }
  if (usage_) {
    usage_->Resize(size_, size);
    size_ = size;
  }
  return kOk;
}

int HostOpenFile::Size(std::int64_t& size) {
  const struct stat* st = Look();
  if (st == nullptr) return kDiskReadError;
  size = st->st_size;
  return kOk;
}

int HostOpenFile::GetTime(std::uint32_t& packed) {
  const struct stat* st = Look();
  if (st == nullptr) return kInvalidHandle;
  packed = PackHostTime(st->st_mtim.tv_sec);
  return kOk;
}

int HostOpenFile::SetTime(std::uint32_t packed) {
  struct timespec times[2];
  // With UTIME_NOW the seconds are ignored: the access time becomes the present, and only the
  // modification time takes the packed stamp.
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_NOW;
  times[1].tv_sec = UnpackHostTime(packed);
  times[1].tv_nsec = 0;
  if (futimens(fd_, times) != 0) return ErrnoToDos(errno, kAccessDenied);
  return kOk;
}

int HostOpenFile::Close() {
  int fd = fd_;
  // Cleared before the call, so that the destructor does not close the same number again, even
  // when close reports an error.
  fd_ = -1;
  if (close(fd) == 0) return kOk;
  NoteHostError("close", "", "", errno);  // the descriptor, and with it the path, is gone
  return kDiskWriteError;
}

bool HostOpenFile::HostLook(struct stat& st) {
  const struct stat* seen = Look();
  if (seen == nullptr) return false;
  st = *seen;
  return true;
}

// The result points into this object, and a later look on a writing handle overwrites it.
const struct stat* HostOpenFile::Look() {
  if (readOnly_ && seen_) return &st_;
  if (fstat(fd_, &st_) != 0) return nullptr;
  seen_ = true;
  return &st_;
}

void HostOpenFile::Grown(std::int64_t n) {
  pos_ += n;
  // Only bytes past the old end count. With size_ 100, writing 10 bytes at 50 changes nothing;
  // after a seek to 500 the same write resizes from 100 to 510, gap included.
  if (usage_ && pos_ > size_) {
    usage_->Resize(size_, pos_);
    size_ = pos_;
  }
}

}  // namespace dos::detail
