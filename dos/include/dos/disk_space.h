// Free bytes and capacity of a drive, both asked of the drive itself.
#pragma once

#include <cstdint>

namespace dos {

// Free bytes of a drive (0 = current, 1 = A): the host's free space capped at
// 2^31 - 1, lowered by the drive's capacity= setting; -1 for an unmapped drive.
[[nodiscard]] std::int64_t DiskFree(int drive);
// The bytes an empty medium of a drive offers (0 = current, 1 = A): the
// drive's capacity= setting, or the size of the host file system, the smaller
// of the two, capped at 2^31 - 1; -1 for an unmapped drive.
[[nodiscard]] std::int64_t DiskCapacity(int drive);

}  // namespace dos
