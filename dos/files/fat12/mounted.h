// What a volume holds of the medium mounted now: its geometry, its FAT and
// its directories, made by a mount and dropped whole by the next.
#pragma once

#include "dos/files/fat12/boot_sector.h"
#include "dos/files/fat12/directory.h"
#include "dos/files/fat12/fat12.h"
#include "dos/files/fat12/fat_table.h"

namespace dos::fat12 {

struct Volume::Mounted {
  Geometry geometry;
  FatTable fat;
  Directories dirs;
};

}  // namespace dos::fat12
