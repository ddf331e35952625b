// The directories of a mounted medium: the root's fixed entries and the
// subdirectories' clusters, read once and kept, each entry written back
// alone; the 8.3 names of the entries; paths found entry by entry; and the
// walk over the whole tree that a medium must pass before it is used.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos/files/fat12/boot_sector.h"
#include "dos/files/fat12/fat12.h"
#include "dos/files/fat12/fat_table.h"
#include "dos/files/fat12/medium.h"

namespace dos::fat12 {

using EntryName = std::array<std::uint8_t, 11>;

// "NAME.EXT" as the 11 bytes of an entry; false when it is no 8.3 name. The
// caller gives canonical names; only ASCII letters are folded here, so that a
// stray lower-case name cannot make an entry no other reader matches.
[[nodiscard]] bool ToEntryName(std::string_view name, EntryName& out);
std::string FromEntryName(const std::uint8_t* e);
// The host clock's local time now, packed as an entry's stamp.
std::uint32_t NowPacked();
// The packed DOS date and time of an entry.
std::uint32_t EntryTime(const std::uint8_t* e);
void PutEntryTime(std::uint8_t* e, std::uint32_t packed);
// Deleted, a long name's part, the volume label, "." or "..": not listed.
bool SkippedEntry(const std::uint8_t* e);
// Marks an entry deleted together with the long-name entries that belong
// to it; touched gets the indexes changed, the entry's own last.
void MarkDeleted(std::uint8_t* bytes, int index, std::vector<int>& touched);

// One directory's entries as they are on the medium.
struct Dir {
  std::uint16_t first = 0;              // first cluster, 0 = the root
  std::vector<std::uint16_t> clusters;  // empty for the root
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> disk;  // as on the medium: as read, and as written since
  int Count() const { return static_cast<int>(bytes.size() / layout::kEntryBytes); }
  std::uint8_t* Entry(int i) { return &bytes[static_cast<std::size_t>(i) * layout::kEntryBytes]; }
};

// Where a path's entry is: its directory, and its index there (-1 when the
// leaf is not there).
struct EntryLocation {
  std::uint16_t dirCluster = 0;  // first cluster of the directory, 0 = root
  Dir* dir = nullptr;
  int index = -1;
  std::uint8_t* Entry() const { return dir->Entry(index); }
};

class Directories {
 public:
  void Bind(Medium& medium, const Geometry& g, FatTable& fat);
  void Clear() { dirs_.clear(); }

  [[nodiscard]] int Load(std::uint16_t first, Dir*& out);
  // The entry of a path below the root: 2 when the leaf is missing (out is
  // then its directory, index -1), 3 when a directory is.
  [[nodiscard]] int Find(const Path& path, EntryLocation& out);
  // The first cluster of the directory a path names (0 for the root): 3
  // when it is none.
  [[nodiscard]] int Walk(const Path& dirs, std::uint16_t& cluster);
  // A free entry in a directory; a full subdirectory grows by one cluster,
  // written empty before the FAT links it. The root cannot grow: 5. When it
  // is the end marker, the next entry becomes the end (on the medium at
  // once), so that what stands behind the marker never comes back to life.
  [[nodiscard]] int FreeSlot(Dir& d, int& index);
  // Writes one entry, after making sure that another program has not
  // changed its sector or the FAT since the engine read them: 0, or 162.
  [[nodiscard]] int WriteEntry(Dir& d, int index);
  // Walks every directory and chain once, so that nothing later follows a
  // chain out of range or into a loop, and nothing is written to a medium
  // whose clusters are shared: 0, or 162 with the cause noted.
  [[nodiscard]] int CheckTree();

 private:
  [[nodiscard]] int LoadCluster(Dir& d);
  [[nodiscard]] int Grow(Dir& d, int& index);
  [[nodiscard]] int EndAfter(Dir& d, int index);

  Medium* medium_ = nullptr;
  const Geometry* geometry_ = nullptr;
  FatTable* fat_ = nullptr;
  std::map<std::uint16_t, std::unique_ptr<Dir>> dirs_;
};

}  // namespace dos::fat12
