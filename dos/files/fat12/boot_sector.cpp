// The boot sector made and parsed (see boot_sector.h).

#include "dos/files/fat12/boot_sector.h"

#include <cstring>
#include <iterator>

namespace dos::fat12 {

using namespace layout;

namespace {

// A small real-mode stub for a machine that is started from the diskette.
constexpr std::uint8_t kBootCode[] = {
    0xFA, 0x31, 0xC0, 0x8E, 0xD8, 0x8E, 0xD0, 0xBC, 0x00, 0x7C, 0xFB,  // cli; ds=ss=0; sp=7C00
    0xBE, 0x61, 0x7C, 0xFC,                                            // si = message; cld
    0xAC, 0x08, 0xC0, 0x74, 0x09,                                      // lodsb; or al,al; jz wait
    0xB4, 0x0E, 0xBB, 0x07, 0x00, 0xCD, 0x10, 0xEB, 0xF2,              // teletype; loop
    0x30, 0xE4, 0xCD, 0x16, 0xCD, 0x19,                                // wait for a key; reboot
};
constexpr char kBootMessage[] =
    "\r\nThis diskette cannot start the computer.\r\n"
    "Insert a system diskette and press any key.\r\n";

std::string Number(const char* what, std::uint32_t n) { return std::to_string(n) + " " + what; }

// Whether the BIOS parameter block has the values this engine reads: a
// jump, 512-byte sectors, a power of two sectors per cluster, one or two
// FATs, a root of whole sectors, a diskette's media byte.
bool ParametersParse(const std::uint8_t* b, std::string& why) {
  std::uint32_t spc = Get(b, boot::kSectorsPerCluster), rootEntries = Get(b, boot::kRootEntries);
  std::uint32_t fats = Get(b, boot::kFatCount), media = Get(b, boot::kMedia);
  if (b[0] != boot::kShortJump && b[0] != boot::kNearJump) {
    why = "no jump at its start";
  } else if (Get(b, boot::kBytesPerSector) != kSector) {
    why = Number("bytes per sector", Get(b, boot::kBytesPerSector));
  } else if (spc == 0 || (spc & (spc - 1)) != 0) {
    why = Number("sectors per cluster", spc);
  } else if (Get(b, boot::kReservedSectors) < 1) {
    why = "no reserved sector";
  } else if (fats != 1 && fats != 2) {
    why = Number("FAT copies", fats);
  } else if (rootEntries == 0 || rootEntries % (kSector / kEntryBytes) != 0) {
    why = Number("root entries", rootEntries);
  } else if (media < 0xF8 && media != 0xF0) {
    why = "media byte " + std::to_string(media);
  } else if (Get(b, boot::kSectorsPerFat) == 0) {
    why = "no sectors per FAT";
  } else {
    return true;
  }
  return false;
}

}  // namespace

bool ParseBootSector(const std::uint8_t* b, Geometry& g, std::string& why) {
  if (!ParametersParse(b, why)) return false;
  std::uint32_t spc = Get(b, boot::kSectorsPerCluster);
  std::uint32_t reserved = Get(b, boot::kReservedSectors), fats = Get(b, boot::kFatCount);
  std::uint32_t spf = Get(b, boot::kSectorsPerFat), rootEntries = Get(b, boot::kRootEntries);
  std::uint32_t total = Get(b, boot::kTotalSectors16);
  if (total == 0) total = Get(b, boot::kTotalSectors32);
  std::uint32_t rootSectors = rootEntries * kEntryBytes / kSector;
  std::uint32_t dataStart = reserved + fats * spf + rootSectors;
  if (total <= dataStart) {
    why = Number("sectors leave no room for data", total);
    return false;
  }
  std::uint32_t clusters = (total - dataStart) / spc;
  // FAT12 only, and a FAT that holds an entry for every cluster.
  if (clusters < 1 || clusters > 4084) {
    why = Number("clusters are no FAT12", clusters);
    return false;
  }
  if (FatField(static_cast<std::uint16_t>(clusters + 1)).End() > spf * kSector) {
    why = Number("sectors per FAT are too few for the clusters", spf);
    return false;
  }
  g.totalSectors = total;
  g.clusterBytes = spc * kSector;
  g.sectorsPerFat = static_cast<std::uint16_t>(spf);
  g.fatCount = static_cast<std::uint8_t>(fats);
  g.rootEntries = static_cast<std::uint16_t>(rootEntries);
  g.fatOffset = static_cast<std::int64_t>(reserved) * kSector;
  g.rootOffset = g.fatOffset + static_cast<std::int64_t>(fats) * spf * kSector;
  g.dataOffset = g.rootOffset + static_cast<std::int64_t>(rootSectors) * kSector;
  g.clusters = static_cast<std::uint16_t>(clusters);
  g.serial = b[boot::kExtendedSignature.offset] == boot::kHasSerial ? Get(b, boot::kSerial) : 0;
  return true;
}

void MakeBootSector(const Format& f, std::uint32_t serial, std::uint8_t* b) {
  std::memset(b, 0, kSector);
  const std::uint8_t jump[] = {boot::kShortJump, 0x3C, boot::kNop};  // to the code at 62
  std::memcpy(b, jump, sizeof jump);
  std::memcpy(b + boot::kOemName.offset, "MSDOS5.0", boot::kOemName.width);
  Put(b, boot::kBytesPerSector, kSector);
  Put(b, boot::kSectorsPerCluster, f.sectorsPerCluster);
  Put(b, boot::kReservedSectors, 1);  // the boot sector
  Put(b, boot::kFatCount, 2);
  Put(b, boot::kRootEntries, f.rootEntries);
  Put(b, boot::kTotalSectors16, f.totalSectors);
  Put(b, boot::kMedia, f.media);
  Put(b, boot::kSectorsPerFat, f.sectorsPerFat);
  Put(b, boot::kSectorsPerTrack, f.sectorsPerTrack);
  Put(b, boot::kHeads, f.heads);
  Put(b, boot::kExtendedSignature, boot::kHasSerial);
  Put(b, boot::kSerial, serial);
  std::memcpy(b + boot::kLabel.offset, "NO NAME    ", boot::kLabel.width);
  std::memcpy(b + boot::kFsType.offset, "FAT12   ", boot::kFsType.width);
  std::memcpy(b + boot::kBootCode.offset, kBootCode, sizeof kBootCode);
  std::memcpy(b + boot::kBootCode.offset + sizeof kBootCode, kBootMessage, sizeof kBootMessage);
  Put(b, boot::kSignature, boot::kBootable);
}

}  // namespace dos::fat12
