// The size of an empty medium in a drive, so that a caller can tell a file
// that will never fit from one that needs the next diskette.
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdint>

#include "dos/files.h"
#include "dos/paths.h"

namespace dos {

std::int64_t DiskCapacity(int drive) {
  int n = drive == 0 ? detail::CurrentDriveNumber() : drive;
  if (n < 1 || n > 26) return -1;
  const detail::Drive& d = detail::DriveAt(n);
  if (!d.mapped) return -1;
  std::int64_t total = -1;
  struct statvfs vfs {};
  if (statvfs(d.root.c_str(), &vfs) == 0)
    total = static_cast<std::int64_t>(vfs.f_blocks) * static_cast<std::int64_t>(vfs.f_frsize);
  if (d.capacity >= 0) total = total < 0 ? d.capacity : std::min(total, d.capacity);
  return std::min<std::int64_t>(total, 0x7FFFFFFF);
}

}  // namespace dos
