// Placeholder until the file services land.
#include "dos/drives.h"

namespace dos {
void InitDrives() {}
}  // namespace dos
