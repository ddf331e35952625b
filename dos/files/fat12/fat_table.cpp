// The FAT of a mounted medium (see fat_table.h).

#include "dos/files/fat12/fat_table.h"

#include <algorithm>

#include "dos/errors.h"

namespace dos::fat12 {

using layout::kSector;

int FatTable::Load(Medium& medium, const Geometry& g) {
  medium_ = &medium;
  offset_ = g.fatOffset;
  copies_ = g.fatCount;
  clusters_ = g.clusters;
  lastCluster_ = g.LastCluster();
  bytes_.assign(static_cast<std::size_t>(g.sectorsPerFat) * kSector, 0);
  dirty_.assign(g.sectorsPerFat, false);
  if (medium.Read(bytes_.data(), bytes_.size(), offset_) != kOk) return kDeviceGeneralFailure;
  disk_ = bytes_;
  disk2_.assign(copies_ == 2 ? bytes_.size() : 0, 0);
  if (copies_ == 2 && medium.Read(disk2_.data(), disk2_.size(),
                                  offset_ + std::int64_t{g.sectorsPerFat} * kSector) != kOk)
    return kDeviceGeneralFailure;
  free_ = 0;
  for (std::uint32_t c = 2; c <= lastCluster_; ++c)
    if (Get(static_cast<std::uint16_t>(c)) == layout::kFreeCluster) ++free_;
  nextFree_ = 2;
  return kOk;
}

void FatTable::Clear() {
  bytes_.clear();
  dirty_.clear();
  disk_.clear();
  disk2_.clear();
}

void FatTable::Free(std::uint16_t c) {
  Set(c, layout::kFreeCluster);
  ++free_;
}

bool FatTable::Dirty() const {
  return std::find(dirty_.begin(), dirty_.end(), true) != dirty_.end();
}

int FatTable::Unchanged() const { return medium_->Unchanged(disk_.data(), disk_.size(), offset_); }

std::uint16_t FatTable::Get(std::uint16_t c) const { return layout::FatEntry(bytes_.data(), c); }

void FatTable::Set(std::uint16_t c, std::uint16_t v) {
  layout::SetFatEntry(bytes_.data(), c, v);
  layout::Field f = layout::FatField(c);
  dirty_[f.offset / kSector] = true;
  dirty_[(f.End() - 1) / kSector] = true;
}

// Both copies in one write: the first copy from its first changed sector to
// its end, then the second from its start to its last changed sector (the
// sectors between are rewritten as they are), so the first copy is never
// behind the second.
int FatTable::Flush() {
  std::size_t first = dirty_.size(), last = 0;
  for (std::size_t s = 0; s < dirty_.size(); ++s)
    if (dirty_[s]) {
      first = std::min(first, s);
      last = s;
    }
  if (first == dirty_.size()) return kOk;
  // One run from the first copy's first changed sector to the second's last.
  auto region = [&](const std::vector<std::uint8_t>& one, const std::vector<std::uint8_t>& two) {
    auto sector = [](const std::vector<std::uint8_t>& v, std::size_t s) {
      return v.begin() + static_cast<std::ptrdiff_t>(s * kSector);
    };
    std::vector<std::uint8_t> out(sector(one, first),
                                  copies_ == 2 ? one.end() : sector(one, last + 1));
    if (copies_ == 2) out.insert(out.end(), two.begin(), sector(two, last + 1));
    return out;
  };
  std::vector<std::uint8_t> out = region(bytes_, bytes_), was = region(disk_, disk2_);
  std::int64_t at = offset_ + static_cast<std::int64_t>(first * kSector);
  int r = medium_->Unchanged(was.data(), was.size(), at);
  if (r == kOk) r = medium_->Write(out.data(), out.size(), at);
  if (r != kOk) return r;
  disk_ = bytes_;  // only the sectors written differed
  if (copies_ == 2)
    std::copy(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>((last + 1) * kSector),
              disk2_.begin());
  std::fill(dirty_.begin(), dirty_.end(), false);
  return kOk;
}

int FatTable::ChainOf(std::uint16_t first, std::vector<std::uint16_t>& out) const {
  out.clear();
  for (std::uint16_t c = first;;) {
    if (!InRange(c) || out.size() >= clusters_) return kDeviceGeneralFailure;
    out.push_back(c);
    std::uint16_t v = Get(c);
    if (layout::IsEndOfChain(v)) return kOk;
    c = v;
  }
}

// Takes free clusters from the last place one was found, so that a disk
// filled file by file costs no rescan per file.
void FatTable::Allocate(std::uint32_t count, std::uint16_t after, std::vector<std::uint16_t>& got) {
  got.clear();
  std::uint16_t c =
      after >= 2 && after < lastCluster_ ? static_cast<std::uint16_t>(after + 1) : nextFree_;
  for (std::uint32_t seen = 0; got.size() < count && free_ > 0 && seen < clusters_; ++seen) {
    if (!InRange(c)) c = 2;
    if (Get(c) == layout::kFreeCluster) {
      Set(c, layout::kEndOfChain);
      --free_;
      got.push_back(c);
    }
    ++c;
  }
  nextFree_ = c > lastCluster_ ? 2 : c;
  for (std::size_t i = 0; i + 1 < got.size(); ++i) Set(got[i], got[i + 1]);
}

int FatTable::Release(std::uint16_t first, std::uint32_t keep) {
  if (first == 0) return kOk;
  std::vector<std::uint16_t> chain;
  int r = ChainOf(first, chain);
  if (r != kOk) return r;
  if (keep > 0 && keep <= chain.size()) Set(chain[keep - 1], layout::kEndOfChain);
  for (std::size_t i = keep; i < chain.size(); ++i) {
    Set(chain[i], layout::kFreeCluster);
    ++free_;
  }
  return Flush();
}

}  // namespace dos::fat12
