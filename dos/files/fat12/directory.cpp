// The directories of a mounted medium (see directory.h).

#include "dos/files/fat12/directory.h"

#include <time.h>

#include <cstring>

#include "dos/base/names.h"
#include "dos/clock.h"  // PackTime
#include "dos/errors.h"

namespace dos::fat12 {

using namespace layout;

namespace {

constexpr int kBadMedium = kDeviceGeneralFailure;

// Rotates the sum right by one bit and adds the next byte, modulo 256: a sum of 0x03 becomes 0x81
// before the addition. It runs over the padded name and extension as stored, without a dot.
std::uint8_t LongNameChecksum(const std::uint8_t* shortName) {
  std::uint8_t sum = 0;
  for (std::uint32_t i = 0; i < entry::kName.width; ++i)
    sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + shortName[i]);
  return sum;
}

}  // namespace

// Turns "readme.txt" into "README  TXT". Names that are too long are refused, not cut, and a
// second dot is refused because it ends up inside the extension. After false, out may be partly
// filled.
bool ToEntryName(std::string_view name, EntryName& out) {
  out.fill(' ');
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  auto put = [&](std::string_view part, std::size_t at) {
    // A blank inside a part is the entry's own (as DOS lists it); one at
    // its end would name the entry without it.
    if (part.back() == ' ') return false;
    for (std::size_t i = 0; i < part.size(); ++i) {
      auto c = static_cast<std::uint8_t>(part[i]);
      if (c == '.' || (c != ' ' && detail::ForbiddenInName(c))) return false;
      // Only ASCII letters are raised; bytes above 0x7F stay as they are.
      if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 32);
      out[at + i] = c;
    }
    return true;
  };
  if (!put(base, 0) || (!ext.empty() && !put(ext, 8))) return false;
  // A real first character equal to the deleted mark would make the entry look deleted, so a
  // substitute is stored. FromEntryName turns it back.
  if (out[0] == entry::kDeleted) out[0] = entry::kKeptE5;
  return true;
}

// The name part and the extension without the blanks that pad them.
std::string FromEntryName(const std::uint8_t* e) {
  auto part = [&](int from, int width) {
    int n = width;
    while (n > 0 && e[from + n - 1] == ' ') --n;
    std::string s(reinterpret_cast<const char*>(e + from), static_cast<std::size_t>(n));
    if (from == 0 && n > 0 && e[0] == entry::kKeptE5) s[0] = static_cast<char>(entry::kDeleted);
    return s;
  };
  std::string s = part(0, 8), ext = part(8, 3);
  if (!ext.empty()) s += '.' + ext;
  return s;
}

// Local time, as DOS keeps it. struct tm counts years from 1900 and months from 0, hence the two
// corrections.
std::uint32_t NowPacked() {
  time_t now = time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  return PackTime(
      DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

// The date fills the high 16 bits and the time the low ones, so a later moment is the larger
// number: date 0x5821 and time 0x6000 give 0x58216000.
std::uint32_t EntryTime(const std::uint8_t* e) {
  return Get(e, entry::kDate) << 16 | Get(e, entry::kTime);
}

void PutEntryTime(std::uint8_t* e, std::uint32_t packed) {
  Put(e, entry::kTime, packed & 0xFFFF);
  Put(e, entry::kDate, packed >> 16);
}

// The end marker is not tested here; a caller scanning a directory must check for it first. The
// dot test covers both "." and "..".
bool SkippedEntry(const std::uint8_t* e) {
  std::uint32_t attr = Get(e, entry::kAttr);
  return e[0] == entry::kDeleted || attr == entry::kLongNameAttr || (attr & kVolumeId) != 0 ||
         e[0] == '.';
}

// So that no reader finds an orphaned long name.
void MarkDeleted(std::uint8_t* bytes, int index, std::vector<int>& touched) {
  std::uint8_t* e = bytes + static_cast<std::size_t>(index) * kEntryBytes;
  // Taken before the first byte of the name is overwritten, since the long-name entries carry the
  // checksum of the intact name.
  std::uint8_t sum = LongNameChecksum(e);
  // Long-name entries stand directly before their short entry, so the walk goes backwards and
  // stops at the first one that does not belong. With index 5 and long entries at 3 and 4, touched
  // receives 4, 3, 5. Only the buffer changes here; writing the touched entries is left to the
  // caller.
  for (int i = index - 1; i >= 0; --i) {
    std::uint8_t* l = bytes + static_cast<std::size_t>(i) * kEntryBytes;
    if (Get(l, entry::kAttr) != entry::kLongNameAttr || l[0] == entry::kDeleted ||
        Get(l, entry::kLongNameChecksum) != sum)
      break;
    bool last = (l[0] & entry::kLongNameFirst) != 0;  // the first entry of the long name
    l[0] = entry::kDeleted;
    touched.push_back(i);
    if (last) break;
  }
  e[0] = entry::kDeleted;
  touched.push_back(index);
}

// Only pointers are kept, so all three objects must outlive their use here. Clearing the cache
// invalidates every Dir pointer handed out before.
void Directories::Bind(Medium& medium, const Geometry& g, FatTable& fat) {
  medium_ = &medium;
  geometry_ = &g;
  fat_ = &fat;
  dirs_.clear();
}

// Directories are cached by first cluster, with 0 for the root. dirs_ owns the Dir, and out merely
// points to it. A failed load is not cached, so the next call reads again.
int Directories::Load(std::uint16_t first, Dir*& out) {
  auto it = dirs_.find(first);
  if (it != dirs_.end()) {
    out = it->second.get();
    return kOk;
  }
  auto d = std::make_unique<Dir>();
  d->first = first;
  if (first == 0) {
    d->bytes.resize(geometry_->rootEntries * kEntryBytes);
    if (medium_->Read(d->bytes.data(), d->bytes.size(), geometry_->rootOffset) != kOk)
      return kBadMedium;
  } else if (LoadCluster(*d) != kOk) {
    return kBadMedium;
  }
  // bytes is the working copy, while disk records what the medium is known to hold. WriteEntry
  // compares against disk before it writes.
  d->disk = d->bytes;
  out = d.get();
  dirs_[first] = std::move(d);
  return kOk;
}

int Directories::LoadCluster(Dir& d) {
  if (fat_->ChainOf(d.first, d.clusters) != kOk) return kBadMedium;
  const std::uint32_t size = geometry_->clusterBytes;
  d.bytes.resize(d.clusters.size() * size);
  for (std::size_t i = 0; i < d.clusters.size(); ++i)
    if (medium_->Read(&d.bytes[i * size], size, geometry_->ClusterOffset(d.clusters[i])) != kOk)
      return kBadMedium;
  return kOk;
}

int Directories::WriteEntry(Dir& d, int index) {
  std::uint32_t at = static_cast<std::uint32_t>(index) * kEntryBytes;
  const std::uint32_t size = geometry_->clusterBytes;
  // The root is one contiguous area, but a subdirectory's clusters may be scattered. With
  // 1024-byte clusters, entry 40 begins at byte 1280, which is byte 256 of the second cluster in
  // the chain.
  auto offsetOf = [&](std::uint32_t byte) {
    return d.first == 0 ? geometry_->rootOffset + byte
                        : geometry_->ClusterOffset(d.clusters[byte / size]) + byte % size;
  };
  std::uint32_t sector = at / kSector * kSector;
  // Both checks precede the write, so a failed one leaves the medium untouched. The comparison
  // covers the whole sector, although only one entry is written.
  int r = fat_->Unchanged();
  if (r == kOk) r = medium_->Unchanged(&d.disk[sector], kSector, offsetOf(sector));
  if (r == kOk) r = medium_->Write(d.Entry(index), kEntryBytes, offsetOf(at));
  // Updated only after a successful write and only for this entry, so other edits still waiting in
  // bytes are not mistaken for written ones.
  if (r == kOk) std::memcpy(&d.disk[at], d.Entry(index), kEntryBytes);
  return r;
}

int Directories::Walk(const Path& dirs, std::uint16_t& cluster) {
  cluster = 0;
  if (dirs.empty()) return kOk;
  EntryLocation at;
  int r = Find(dirs, at);
  // The last component is a directory here, so its absence is a path error, not a missing file.
  if (r != kOk) return r == kFileNotFound ? kPathNotFound : r;
  if (!(Get(at.Entry(), entry::kAttr) & kDirectory)) return kPathNotFound;
  cluster = static_cast<std::uint16_t>(Get(at.Entry(), entry::kStart));
  return kOk;
}

int Directories::Find(const Path& path, EntryLocation& out) {
  out = EntryLocation{};
  EntryName want{};
  if (path.empty() || !ToEntryName(path.back(), want)) return kPathNotFound;
  // All components are checked before any directory is read, so a malformed one gives path not
  // found whatever the directories hold.
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    EntryName part{};
    if (!ToEntryName(path[i], part)) return kPathNotFound;
  }
  // Walk one level at a time without rebuilding paths.
  std::uint16_t cluster = 0;
  for (std::size_t level = 0; level < path.size(); ++level) {
    Dir* d = nullptr;
    int r = Load(cluster, d);
    if (r != kOk) return r;
    EntryName name{};
    (void)ToEntryName(path[level], name);  // every component passed above
    int found = -1;
    for (int i = 0; i < d->Count(); ++i) {
      const std::uint8_t* e = d->Entry(i);
      if (e[0] == entry::kEndMarker) break;
      if (SkippedEntry(e)) continue;
      if (std::memcmp(e, name.data(), name.size()) == 0) {
        found = i;
        break;
      }
    }
    if (level + 1 == path.size()) {
      // Filled in even when the name is missing, with index -1, so the caller still learns which
      // directory was searched.
      out = EntryLocation{cluster, d, found};
      return found < 0 ? kFileNotFound : kOk;
    }
    if (found < 0 || !(Get(d->Entry(found), entry::kAttr) & kDirectory)) return kPathNotFound;
    cluster = static_cast<std::uint16_t>(Get(d->Entry(found), entry::kStart));
  }
  return kPathNotFound;
}

// A deleted slot is reused first. Taking the end marker's slot requires a new marker behind it,
// and a full directory has to grow.
int Directories::FreeSlot(Dir& d, int& index) {
  for (int i = 0; i < d.Count(); ++i) {
    std::uint8_t first = d.Entry(i)[0];
    if (first == entry::kDeleted) {
      index = i;
      return kOk;
    }
    if (first == entry::kEndMarker) {
      index = i;
      return EndAfter(d, i);
    }
  }
  return Grow(d, index);
}

int Directories::EndAfter(Dir& d, int index) {
  // At the end of the buffer no marker is needed. Otherwise stale bytes behind the old marker
  // would appear as entries once its slot is filled, so the new marker is written and synced
  // beforehand.
  if (index + 1 >= d.Count() || d.Entry(index + 1)[0] == entry::kEndMarker) return kOk;
  d.Entry(index + 1)[0] = entry::kEndMarker;
  int r = WriteEntry(d, index + 1);
  if (r == kOk) r = medium_->Sync();
  return r;
}

int Directories::Grow(Dir& d, int& index) {
  // The root has a fixed size and cannot grow; a full root and a full diskette give the same
  // error.
  if (d.first == 0) return kAccessDenied;
  std::vector<std::uint16_t> got;
  fat_->Allocate(1, d.clusters.back(), got);
  if (got.empty()) return kAccessDenied;
  std::vector<std::uint8_t> zeros(geometry_->clusterBytes, 0);
  int r = fat_->Unchanged();
  // The zeroed cluster reaches the medium before the FAT links it. An interruption in between
  // leaves the directory as it was, never with old data read as entries.
  if (r == kOk) r = medium_->Write(zeros.data(), zeros.size(), geometry_->ClusterOffset(got[0]));
  if (r == kOk) r = medium_->Sync();
  if (r != kOk) return r;
  fat_->Set(d.clusters.back(), got[0]);
  r = fat_->Flush();
  if (r != kOk) return r;
  // Count still has its old value, which is the index of the first new entry: 32 for a directory
  // of one 1024-byte cluster. The resize below may move the buffer, so entry pointers taken
  // earlier become invalid.
  index = d.Count();
  d.clusters.push_back(got[0]);
  d.bytes.resize(d.bytes.size() + geometry_->clusterBytes, 0);
  d.disk.resize(d.bytes.size(), 0);
  return kOk;
}

int Directories::CheckTree() {
  // Per cluster the chain that holds it (1-based), so that a loop and a
  // cross-link tell apart in the cause.
  std::vector<std::uint32_t> used(geometry_->LastCluster() + 1u, 0);
  std::uint32_t chains = 0;
  std::string fault;
  auto mark = [&](const std::uint8_t* e, std::uint32_t& length) {
    length = 0;
    ++chains;
    // Each pass claims an unclaimed cluster or stops, so even a looping chain ends. If chain 3
    // runs 5, 6, 5, the second visit finds its own number and reports a loop; another chain's
    // number there means a shared cluster.
    for (std::uint16_t c = static_cast<std::uint16_t>(Get(e, entry::kStart));;) {
      if (c < 2 || c > geometry_->LastCluster()) {
        fault = "leaves the medium at " + std::to_string(c);
      } else if (used[c] != 0) {
        fault = used[c] == chains ? "loops" : "shares cluster " + std::to_string(c);
      } else {
        used[c] = chains;
        ++length;
        std::uint16_t v = fat_->Get(c);
        if (IsEndOfChain(v)) return true;
        c = v;
        continue;
      }
      return false;
    }
  };
  // A stack replaces recursion, starting at the root. A subdirectory is pushed only after its
  // chain has passed, so Load follows a checked chain, and as no cluster can be claimed twice, no
  // directory is pushed twice.
  std::vector<std::uint16_t> pending{0};
  while (!pending.empty()) {
    Dir* d = nullptr;
    if (Load(pending.back(), d) != kOk) return kBadMedium;
    pending.pop_back();
    for (int i = 0; i < d->Count() && fault.empty(); ++i) {
      const std::uint8_t* e = d->Entry(i);
      if (e[0] == entry::kEndMarker) break;
      if (SkippedEntry(e)) continue;
      std::uint32_t size = Get(e, entry::kSize), length = 0;
      if (Get(e, entry::kAttr) & kDirectory) {
        if (mark(e, length)) pending.push_back(static_cast<std::uint16_t>(Get(e, entry::kStart)));
      } else if (Get(e, entry::kStart) == 0) {
        // An empty file owns no cluster, so start 0 is valid only with size 0.
        if (size != 0) fault = "has " + std::to_string(size) + " bytes and no cluster";
      } else if (mark(e, length) &&
                 static_cast<std::uint64_t>(length) * geometry_->clusterBytes < size) {
        // Too few clusters is a fault, while spare ones are accepted: 3000 bytes do not fit two
        // 1024-byte clusters, but 100 bytes may occupy both.
        fault = "has " + std::to_string(size) + " bytes on " + std::to_string(length) + " clusters";
      }
      if (!fault.empty()) fault = "the cluster chain of " + FromEntryName(e) + " " + fault;
    }
    if (!fault.empty()) {
      medium_->NoteCause("mount diskette", fault);
      return kBadMedium;
    }
  }
  return kOk;
}

}  // namespace dos::fat12
