// Free bytes and capacity of a host directory drive, and the kept bytes of
// capacity=.

#include "dos/files/host/host_space.h"

#include <ftw.h>
#include <sys/statvfs.h>

#include <algorithm>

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

void HostUsage::OwnChange(const DirLook& dir) {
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

void HostUsage::Count(const std::string& root) {
  bytes = 0;
  dirs.clear();
  walking = this;
  nftw(root.c_str(), CountEntry, 32, FTW_PHYS);
  walking = nullptr;
  known = true;
}

// Walked afresh when a directory shows a change the drive did not make: moved
// past the drive's own last change there, or not moved from a time that was
// too recent to tell.
std::int64_t HostUsage::Bytes(const std::string& root) {
  for (auto it = dirs.begin(); known && it != dirs.end(); ++it) {
    struct stat st {};
    if (stat(it->first.c_str(), &st) != 0 || !Holds(it->second, st, false)) known = false;
  }
  if (!known) Count(root);
  return bytes;
}

std::int64_t HostDirectoryDrive::FreeBytes() {
  struct statvfs vfs {};
  if (statvfs(root_.c_str(), &vfs) != 0) return -1;
  std::int64_t free =
      static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
  if (capacity_ >= 0) {
    std::int64_t left = capacity_ - usage_->Bytes(root_);
    if (left < 0) left = 0;
    if (left < free) free = left;
  }
  return ClampDosSize(free);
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
