// The on-disk layout of a FAT12 diskette, by name: the boot sector's fields,
// a directory entry's fields and the 12-bit FAT entries. Every field is
// little-endian and read and written through one pair of helpers (Get, Put),
// so that formatting, mounting, the engine's parts and the tests name a
// field instead of its offset.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos::fat12::layout {

inline constexpr std::uint32_t kSector = 512;
inline constexpr std::uint32_t kEntryBytes = 32;

// A field of a sector or an entry: where it starts and how many bytes it
// has (1, 2 or 4 for a number; any length for a byte string).
struct Field {
  std::uint16_t offset;
  std::uint16_t width;
  constexpr std::uint32_t End() const { return offset + width; }
};

// A number field at base (bytes of any one-byte type: the engine's
// std::uint8_t, the tests' std::string).
template <class Byte>
std::uint32_t Get(const Byte* base, Field f) {
  static_assert(sizeof(Byte) == 1);
  std::uint32_t v = 0;
  for (int i = f.width - 1; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(base[f.offset + i]);
  return v;
}
template <class Byte>
void Put(Byte* base, Field f, std::uint32_t v) {
  static_assert(sizeof(Byte) == 1);
  for (int i = 0; i < f.width; ++i, v >>= 8)
    base[f.offset + i] = static_cast<Byte>(static_cast<std::uint8_t>(v));
}

// The boot sector and its BIOS parameter block.
namespace boot {
inline constexpr Field kJump{0, 1};  // EB (short jump, then a NOP) or E9
inline constexpr Field kOemName{3, 8};
inline constexpr Field kBytesPerSector{11, 2};
inline constexpr Field kSectorsPerCluster{13, 1};
inline constexpr Field kReservedSectors{14, 2};
inline constexpr Field kFatCount{16, 1};
inline constexpr Field kRootEntries{17, 2};
inline constexpr Field kTotalSectors16{19, 2};
inline constexpr Field kMedia{21, 1};
inline constexpr Field kSectorsPerFat{22, 2};
inline constexpr Field kSectorsPerTrack{24, 2};
inline constexpr Field kHeads{26, 2};
inline constexpr Field kHiddenSectors{28, 4};
inline constexpr Field kTotalSectors32{32, 4};  // when the 16-bit count is 0
inline constexpr Field kExtendedSignature{38, 1};
inline constexpr Field kSerial{39, 4};  // only with the extended signature
inline constexpr Field kLabel{43, 11};
inline constexpr Field kFsType{54, 8};
inline constexpr Field kBootCode{62, 448};
inline constexpr Field kSignature{510, 2};

inline constexpr std::uint8_t kShortJump = 0xEB, kNearJump = 0xE9, kNop = 0x90;
inline constexpr std::uint8_t kHasSerial = 0x29;
inline constexpr std::uint16_t kBootable = 0xAA55;
}  // namespace boot

// A 32-byte directory entry.
namespace entry {
inline constexpr Field kName{0, 11};  // 8 + 3, blank-padded
inline constexpr Field kAttr{11, 1};
inline constexpr Field kLongNameChecksum{13, 1};  // in a long-name entry
inline constexpr Field kTime{22, 2};
inline constexpr Field kDate{24, 2};
inline constexpr Field kStart{26, 2};  // first cluster, 0 for none
inline constexpr Field kSize{28, 4};

// The first byte of the name.
inline constexpr std::uint8_t kEndMarker = 0x00;  // this entry and all after it are unused
inline constexpr std::uint8_t kDeleted = 0xE5;
inline constexpr std::uint8_t kKeptE5 = 0x05;  // a name that starts with E5
// The attribute of a long-name entry, and the first byte of the long name's
// first entry.
inline constexpr std::uint8_t kLongNameAttr = 0x0F;
inline constexpr std::uint8_t kLongNameFirst = 0x40;
}  // namespace entry

// The FAT: 12 bits per cluster, two clusters in three bytes.
inline constexpr std::uint16_t kFreeCluster = 0;
inline constexpr std::uint16_t kEndOfChain = 0xFFF;
inline constexpr bool IsEndOfChain(std::uint16_t v) { return v >= 0xFF8; }

constexpr Field FatField(std::uint16_t cluster) {
  return Field{static_cast<std::uint16_t>(cluster + cluster / 2), 2};
}
template <class Byte>
std::uint16_t FatEntry(const Byte* fat, std::uint16_t cluster) {
  std::uint32_t v = Get(fat, FatField(cluster));
  return static_cast<std::uint16_t>((cluster & 1) ? v >> 4 : v & 0xFFF);
}
template <class Byte>
void SetFatEntry(Byte* fat, std::uint16_t cluster, std::uint16_t value) {
  Field f = FatField(cluster);
  std::uint32_t old = Get(fat, f);
  Put(fat, f,
      (cluster & 1) ? (old & 0x000F) | (value & 0xFFFu) << 4 : (old & 0xF000) | (value & 0xFFFu));
}

}  // namespace dos::fat12::layout
