// The boot sector of a FAT12 diskette, made and parsed, without system
// calls: a format's standard boot sector for formatting, and the geometry a
// boot sector declares for mounting.
#pragma once

#include <cstdint>
#include <string>

#include "dos/files/fat12/fat12.h"
#include "dos/files/fat12/fat_layout.h"

namespace dos::fat12 {

// Where things are on a medium, as its boot sector declares them.
struct Geometry {
  std::uint32_t totalSectors = 0;
  std::uint32_t clusterBytes = layout::kSector;
  std::uint16_t sectorsPerFat = 0;
  std::uint8_t fatCount = 2;
  std::uint16_t rootEntries = 0;
  std::int64_t fatOffset = 0, rootOffset = 0, dataOffset = 0;
  std::uint16_t clusters = 0;  // data clusters, numbered 2 .. clusters + 1
  std::uint32_t serial = 0;    // 0 without the extended signature

  std::int64_t ClusterOffset(std::uint16_t c) const {
    return dataOffset + static_cast<std::int64_t>(c - 2) * clusterBytes;
  }
  std::uint16_t LastCluster() const { return static_cast<std::uint16_t>(clusters + 1); }
};

// The geometry of a boot sector (layout::kSector bytes). false, with why
// set to the reason in a few words, when it is no FAT12 diskette's: one
// this engine would misread or overrun.
[[nodiscard]] bool ParseBootSector(const std::uint8_t* sector, Geometry& out, std::string& why);

// The standard boot sector of a format, with a small start-up stub that
// says the diskette cannot start the computer.
void MakeBootSector(const Format& f, std::uint32_t serial, std::uint8_t* sector);

}  // namespace dos::fat12
