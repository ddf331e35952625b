// Free bytes and capacity of a host directory drive, and the kept bytes of
// capacity=.

#include "dos/files/host/host_space.h"

#include <ftw.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdint>

#include "dos/errors.h"
#include "dos/files/host/directory_cache.h"
#include "dos/files/host/host_drive.h"

namespace dos::detail {

bool HostUsage::Holds(DirStamp& d, const struct stat& st, bool beforeOwnChange) {
  if (!d.SameDirectory(st)) return false;
  if (SameTime(st.st_mtim, d.mtime)) return !d.racy || d.own || beforeOwnChange;
  if (!d.Holds(st.st_mtim)) return false;
  // Ours; a change by someone else in the same tick is the one this cannot
  // tell, as for the directory cache.
  d.racy = false;
  return true;
}

void HostUsage::OwnChange(const DirState& dir) {
  auto it = dirs.find(dir.path);
  if (it == dirs.end()) return;
  if (!Holds(it->second, dir.st, true)) known = false;
  it->second.OwnChange();
}

namespace {
HostUsage* walking = nullptr;
int CountEntry(const char* path, const struct stat* st, int type, struct FTW*) {
  if (type == FTW_F && S_ISREG(st->st_mode)) walking->bytes += OnDisk(st->st_size);
  if (type == FTW_D) walking->dirs[path].Take(*st);
  return 0;
}
}  // namespace

bool HostUsage::Count(const std::string& root) {
  bytes = 0;
  dirs.clear();
  walking = this;
  int rc = nftw(root.c_str(), CountEntry, 32, FTW_PHYS);
  walking = nullptr;
  struct stat st {};
  known = rc == 0 || stat(root.c_str(), &st) == 0;  // a drive without its directory counts nothing
  return known;
}

// Walked again when a directory shows a change the drive did not make: moved
// past the drive's own last change there, or not moved from a time that was
// too recent to tell.
std::int64_t HostUsage::Bytes(const std::string& root) {
  for (auto it = dirs.begin(); known && it != dirs.end(); ++it) {
    struct stat st {};
    if (stat(it->first.c_str(), &st) != 0 || !Holds(it->second, st, false)) known = false;
  }
  if (!known && !Count(root)) return -1;
  return bytes;
}

namespace {
std::int64_t written = 0;
}  // namespace

void NoteHostWrite(std::int64_t bytes) { written += (bytes + 4095) / 4096 * 4096; }

std::int64_t HostFreeBytes(const std::string& root) {
  struct statvfs vfs {};
  if (statvfs(root.c_str(), &vfs) != 0) return -1;
  return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

std::int64_t HostFreeSpace::Get(const std::string& root, std::int64_t limit) {
  std::int64_t left = figure_ - (written - writtenAt_);
  if (known_ && Recent(askedAt_) && left / 2 >= limit) return left;
  clock_gettime(CLOCK_REALTIME, &askedAt_);
  figure_ = HostFreeBytes(root);
  known_ = figure_ >= 0;
  writtenAt_ = written;
  return figure_;
}

std::int64_t HostDirectoryDrive::FreeBytes() {
  if (capacity_ < 0) {
    // The kept figure only where it gives the same answer as the host's own.
    std::int64_t free = hostFree_.Get(root_, kMaxDosSize);
    return free < 0 ? -1 : ClampDosSize(free);
  }
  std::int64_t used = usage_->Bytes(root_);
  if (used < 0) return -1;
  std::int64_t left = ClampDosSize(std::max<std::int64_t>(capacity_ - used, 0));
  std::int64_t free = hostFree_.Get(root_, left);
  if (free < 0) return -1;
  return ClampDosSize(std::min(free, left));
}

std::int64_t HostDirectoryDrive::Capacity() {
  std::int64_t total = -1;
  struct statvfs vfs {};
  if (statvfs(root_.c_str(), &vfs) == 0)
    total = static_cast<std::int64_t>(vfs.f_blocks) * static_cast<std::int64_t>(vfs.f_frsize);
  if (capacity_ >= 0) total = total < 0 ? capacity_ : std::min(total, capacity_);
  return ClampDosSize(total);
}

}  // namespace dos::detail
