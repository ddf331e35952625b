// The FAT of a mounted medium: its entries, the chains they make, free
// clusters taken and given back, and both copies written from the first.
#pragma once

#include <cstdint>
#include <vector>

#include "dos/files/fat12/boot_sector.h"
#include "dos/files/fat12/medium.h"

namespace dos::fat12 {

class FatTable {
 public:
  // Reads the first copy and counts the free clusters: 0, or 162.
  [[nodiscard]] int Load(Medium& medium, const Geometry& g);
  void Clear();

  std::uint16_t Get(std::uint16_t cluster) const;
  void Set(std::uint16_t cluster, std::uint16_t value);
  // The clusters of a chain; 162 when it leaves the range or runs longer
  // than the medium has clusters.
  [[nodiscard]] int ChainOf(std::uint16_t first, std::vector<std::uint16_t>& out) const;
  // Up to count free clusters chained to each other, the last one ending
  // the chain (fewer when the medium is full); the search starts after
  // after, or where the last one ended.
  void Allocate(std::uint32_t count, std::uint16_t after, std::vector<std::uint16_t>& got);
  // Frees a chain after its first keep clusters and writes the FAT (the
  // caller has written the entry that no longer needs them).
  [[nodiscard]] int Release(std::uint16_t first, std::uint32_t keep);
  // Gives back a cluster taken but never written to the medium's FAT.
  void Free(std::uint16_t cluster);
  // Writes the sectors changed since the last flush to both copies, after
  // making sure that the medium still holds there what it held.
  [[nodiscard]] int Flush();
  // Changes not yet on the medium.
  bool Dirty() const;
  // Whether the medium's first copy is as the engine last read or wrote it:
  // 0, or 162 when another program changed it (see Medium::Unchanged).
  [[nodiscard]] int Unchanged() const;

  std::uint32_t FreeClusters() const { return free_; }

 private:
  bool InRange(std::uint32_t c) const { return c >= 2 && c <= lastCluster_; }

  Medium* medium_ = nullptr;
  std::int64_t offset_ = 0;  // of the first copy
  std::uint8_t copies_ = 2;
  std::uint16_t lastCluster_ = 0;
  std::uint16_t clusters_ = 0;
  std::vector<std::uint8_t> bytes_;  // the first copy
  std::vector<bool> dirty_;          // per sector
  // Both copies as they are on the medium (as read, and as written since).
  std::vector<std::uint8_t> disk_, disk2_;
  std::uint32_t free_ = 0;
  std::uint16_t nextFree_ = 2;
};

}  // namespace dos::fat12
