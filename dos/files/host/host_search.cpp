// The directory search of a host directory drive: the cached listing,
// matched against the pattern, each entry looked at as it is reached.

#include <memory>
#include <string>
#include <vector>

#include "dos/base/names.h"
#include "dos/errors.h"
#include "dos/files/host/host_attributes.h"
#include "dos/files/host/host_drive.h"
#include "dos/files/host/host_open_file.h"

namespace dos::detail {

namespace {

// FindFirst fills the fields and Next walks on from there. The search holds its own reference to
// the listing, so it can go on after the cache is gone.
class HostSearch final : public DirSearch {
 public:
  std::string root;
  std::string dir;
  Entries entries;  // the listing as the search began
  // Eight name and three extension characters, with no terminating zero.
  char pattern[11];
  std::size_t next = 0;
  std::uint8_t mask = 0;
  std::shared_ptr<AttribMemo> attribs;
  DirHandlePtr handle;              // of dir, when the cache keeps one
  DirectoryCache* cache = nullptr;  // asked while alive: it may keep the looks
  std::weak_ptr<void> alive;

  [[nodiscard]] int Next(FoundEntry& e) override {
    while (next < entries->size()) {
      // next moves on before the tests, so a skipped or returned entry does not come up again.
      const DirEntry& d = (*entries)[next++];
      if (d.gone || !MatchesFcb(pattern, d.dos)) continue;
      std::string real;
      struct stat st {};
      std::uint8_t a = 0;
      // Once alive has expired, cache must not be used; the search then looks at the entry itself,
      // with root as the bound for links.
      if (!alive.expired()) {
        if (!cache->LookEntry(dir, handle, d, st, real, a)) continue;
        // Devices, sockets and pipes are passed over.
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
      } else {
        EntryAt at(handle, dir, d.host);
        if (!LookInside(root, at, st, real)) continue;
        const std::string& host = real.empty() ? at.whole : real;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
        a = HostAttr(host, st, attribs.get());
      }
      // An entry is skipped when it has one of these three bits and mask lacks it. With only
      // kHidden in mask, a hidden file is found but a hidden directory is not; read-only and
      // archive never exclude.
      if (a & (kHidden | kSysFile | kDirectory) & ~mask) continue;
      e.name = d.dos;
      e.attr = a;
      e.time = PackHostTime(st.st_mtim.tv_sec);
      e.size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
      return kOk;
    }
    return kNoMoreFiles;
  }
};

}  // namespace

// Only prepares the search: a pattern that matches nothing still returns kOk here, and the first
// Next reports kNoMoreFiles.
int HostDirectoryDrive::FindFirst(const DosPath& dir, std::string_view pattern, std::uint8_t mask,
                                  std::unique_ptr<DirSearch>& out) {
  Node r;
  int rc = Walk(dir, Want::kDirectory, r);
  if (rc == kFileNotFound) rc = kPathNotFound;
  if (rc != 0) return rc;
  std::string leaf = UpperDos(pattern);
  for (char c : leaf)
    if (ForbiddenInPattern(static_cast<unsigned char>(c))) return kPathNotFound;
  auto s = std::make_unique<HostSearch>();
  ToFcb(leaf, s->pattern, true);
  s->root = root_;
  s->dir = r.host;
  s->mask = mask;
  s->attribs = cache_.Attribs();
  s->entries = cache_.List(r.parent);
  // Next uses entries without a test, so a search without a listing must not be handed out.
  if (!s->entries) return kPathNotFound;
  s->handle = cache_.Handle(r.parent);
  s->cache = &cache_;
  s->alive = cache_.Alive();
  out = std::move(s);
  return kOk;
}

}  // namespace dos::detail
