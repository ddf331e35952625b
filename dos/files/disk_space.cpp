// Free bytes and capacity of a drive, both asked of the drive itself, so that
// a caller can tell a file that will never fit from one that needs the next
// diskette.

#include "dos/disk_space.h"

#include <cstdint>

#include "dos/base/console_hooks.h"
#include "dos/files/paths.h"

namespace dos {
namespace {

detail::Drive* DriveOrCurrent(int drive) {
  return detail::DriveAt(drive == 0 ? detail::CurrentDriveNumber() : drive);
}

}  // namespace

std::int64_t DiskFree(int drive) {
  detail::FlushPending();
  detail::Drive* d = DriveOrCurrent(drive);
  if (d == nullptr || d->CheckMedium() != 0) return -1;
  return d->FreeBytes();
}

std::int64_t DiskCapacity(int drive) {
  detail::Drive* d = DriveOrCurrent(drive);
  if (d == nullptr || d->CheckMedium() != 0) return -1;
  return d->Capacity();
}

}  // namespace dos
