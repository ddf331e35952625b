// The open files of a volume: one node per open directory entry, shared by
// its handles (size, chain, what the close must write), and the register
// that finds a node by its entry's slot.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "dos/errors.h"
#include "dos/files/fat12/boot_sector.h"
#include "dos/files/fat12/fat12.h"

namespace dos::fat12 {

struct Handle::Node {
  std::uint16_t dir = 0;  // the entry's directory (first cluster, 0 = root)
  std::uint32_t index = 0;
  std::uint16_t start = 0;
  std::uint32_t size = 0;
  std::uint8_t attr = 0;
  std::uint32_t time = 0;
  std::vector<std::uint16_t> chain;
  bool entryDirty = false;
  bool modified = false;
  bool timeSet = false;  // SetTime after the last write: the close keeps it
  unsigned generation = 0;
  bool volumeGone = false;
  int handles = 0;  // open handles; a node without any is no longer open
};

// The nodes of the medium mounted now (its generation), by slot, and every
// node handed out in any generation, so that a new medium or the volume's
// end reaches the handles of an old one.
class OpenNodes {
 public:
  ~OpenNodes();  // the handles left fail from then on

  unsigned Generation() const { return generation_; }
  // A new medium: the nodes stay with their handles, marked by their generation.
  void NewGeneration();
  // The node open on a slot of this generation, or nullptr.
  std::shared_ptr<Handle::Node> At(std::uint16_t dir, std::uint32_t index);
  void Add(const std::shared_ptr<Handle::Node>& n);
  // The entry of an open node moved (a rename across directories).
  void Move(const std::shared_ptr<Handle::Node>& n, std::uint16_t dir, std::uint32_t index);
  // Whether any handle of this generation is open.
  bool AnyOpen() const;

 private:
  static std::uint64_t Key(std::uint16_t dir, std::uint32_t index) {
    return static_cast<std::uint64_t>(dir) << 32 | index;
  }
  unsigned generation_ = 0;
  std::map<std::uint64_t, std::weak_ptr<Handle::Node>> open_;
  std::vector<std::weak_ptr<Handle::Node>> handedOut_;
};

// The one run loop of reading and writing: step(offset on the medium,
// offset in the caller's bytes, count) for each run of consecutive clusters
// that holds the bytes from..from+length of a chain; stops at the first
// step that fails. 162 when the chain is too short.
template <class Step>
[[nodiscard]] int ForEachRun(const std::vector<std::uint16_t>& chain, const Geometry& g,
                             std::uint32_t from, std::uint32_t length, Step step) {
  std::uint32_t done = 0;
  while (done < length) {
    std::uint32_t left = length - done, at = from + done;
    std::size_t ci = at / g.clusterBytes;
    std::uint32_t off = at % g.clusterBytes;
    if (ci >= chain.size()) return kDeviceGeneralFailure;
    std::size_t run = 1;
    while (ci + run < chain.size() && chain[ci + run] == chain[ci] + run &&
           run * g.clusterBytes - off < left)
      ++run;
    auto take =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(left, run * g.clusterBytes - off));
    if (int r = step(g.ClusterOffset(chain[ci]) + off, done, take); r != kOk) return r;
    done += take;
  }
  return kOk;
}

}  // namespace dos::fat12
