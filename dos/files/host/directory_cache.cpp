// Listings, aliases and the clock rules of host directories.

#include "dos/files/host/directory_cache.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "dos/base/host_cause.h"
#include "dos/base/names.h"
#include "dos/errors.h"
#include "dos/text.h"

namespace dos::detail {

namespace {

// The DOS name a host name takes by itself, or "" when it needs an alias.
std::string OwnName(const std::string& host) {
  std::string dos = HostToDos(host);
  return dos.empty() ? std::string() : Canonical83(dos);
}

}  // namespace

DirHandle::~DirHandle() { close(fd_); }

DirectoryCache::~DirectoryCache() {
  if (watch_) watch_->SetSink(nullptr);
}

bool LookInside(const std::string& root, const std::string& path, struct stat& st,
                std::string& real) {
  return LookInside(root, EntryAt(nullptr, path, ""), st, real);
}

bool LookInside(const std::string& root, const EntryAt& at, struct stat& st, std::string& real) {
  real.clear();
  if (fstatat(at.fd, at.path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISLNK(st.st_mode)) return true;
  char target[PATH_MAX], top[PATH_MAX];
  if (realpath(at.whole.c_str(), target) == nullptr) return false;  // leads nowhere
  std::string r = realpath(root.c_str(), top) != nullptr ? top : root;
  std::string_view t(target);
  bool inside = t == r || r == "/" ||
                (t.size() > r.size() && t.compare(0, r.size(), r) == 0 && t[r.size()] == '/');
  if (!inside || stat(target, &st) != 0) {
    errno = ENOENT;
    return false;
  }
  real = target;
  return true;
}

// Whether a listing holds for a directory whose change time is now seen.
// A change time ahead of our clock tells of a file system with a clock of
// its own.
bool DirectoryCache::Holds(Listing& l, const struct timespec& seen) {
  bool own = l.stamp.own;
  if (l.stamp.Holds(seen)) return true;
  if (own) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    if (Later(seen, now)) ownStampsFit_ = false;
  }
  return false;
}

// After a change of our own that the listing has taken in. False when the
// directory cannot be looked at.
bool DirectoryCache::AfterOwnChange(Listing& l, const std::string& dir) {
  l.stamp.racy = true;
  if (ownStampsFit_) {
    l.stamp.OwnChange();
    return true;
  }
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) return false;
  l.stamp.mtime = st.st_mtim;
  return true;
}

namespace {

// The names in the open directory fd, without "." and "..", and those known
// to be directories.
void ReadNames(int fd, std::vector<std::string>& names, std::unordered_set<std::string>& dirs) {
  if (lseek(fd, 0, SEEK_SET) != 0) return;
  alignas(8) char buf[32768];
  for (;;) {
    ssize_t n = getdents64(fd, buf, sizeof buf);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buf + at);
      at += e->d_reclen;
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        names.emplace_back(e->d_name);
        if (e->d_type == DT_DIR) dirs.insert(names.back());
      }
    }
  }
}

}  // namespace

namespace {

bool ByDos(const DirEntry& e, const std::string& dos) { return e.dos < dos; }

}  // namespace

const std::string* DirectoryCache::Listing::HostOf(const std::string& dos) const {
  auto it = std::lower_bound(entries->begin(), entries->end(), dos, ByDos);
  return it != entries->end() && it->dos == dos && !it->gone ? &it->host : nullptr;
}

const std::string* DirectoryCache::Listing::DosOf(const std::string& host,
                                                  const std::string& own) const {
  if (!own.empty()) {
    auto it = std::lower_bound(entries->begin(), entries->end(), own, ByDos);
    if (it != entries->end() && it->dos == own && !it->gone && it->host == host) return &it->dos;
  }
  auto a = aliased.find(host);
  return a != aliased.end() ? &a->second : nullptr;
}

EntryList& DirectoryCache::Listing::Own() {
  if (entries.use_count() > 1) entries = std::make_shared<EntryList>(*entries);
  return *entries;
}

// Opens the directory for the listing unless it is open already; a
// directory that cannot be opened is listed empty, as before.
void DirectoryCache::ReadListing(const DirState& look, Listing& l) {
  l.entries = std::make_shared<EntryList>();
  l.gone = 0;
  l.moved = 0;
  l.aliased.clear();
  if (!l.handle || !l.handle->Is(look.st)) {
    l.handle = nullptr;
    int fd = open(look.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0) l.handle = std::make_shared<DirHandle>(fd, st);
    else if (fd >= 0) close(fd);
  }
  // The watch comes before the names, so that no change falls between.
  Watch(look.path, l);
  std::vector<std::string> names;
  std::unordered_set<std::string> dirs;
  if (l.handle) ReadNames(l.handle->fd(), names, dirs);
  // Sorted by host name, so that the same directory always gives the same
  // aliases, and an upper-case name wins over its other spellings.
  std::sort(names.begin(), names.end());
  EntryList& entries = *l.entries;
  entries.reserve(names.size());
  // The DOS names given so far, as views of the entries: no entry moves,
  // as they are never more than the names.
  std::unordered_set<std::string_view> taken;
  taken.reserve(names.size());
  auto take = [&](std::string dos, const std::string& host) {
    entries.push_back(DirEntry{host, std::move(dos), false, dirs.count(host) > 0});
    taken.insert(entries.back().dos);
  };
  auto isTaken = [&](const std::string& name) { return taken.count(name) > 0; };
  std::vector<const std::string*> rest;
  for (const std::string& h : names) {
    std::string canon = OwnName(h);
    if (!canon.empty() && !LooksLikeAlias(canon) && !isTaken(canon)) take(std::move(canon), h);
    else rest.push_back(&h);
  }
  // Host names that look like aliases themselves get their own name when free.
  std::vector<const std::string*> later;
  for (const std::string* h : rest) {
    std::string canon = OwnName(*h);
    if (!canon.empty() && !isTaken(canon)) take(std::move(canon), *h);
    else later.push_back(h);
  }
  l.aliases = static_cast<int>(later.size());
  // Aliases are numbered in the order the files came into being, so that a
  // new file does not move the alias of an older one.
  std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, const std::string*>> order;
  for (const std::string* h : later) {
    struct statx sx {};
    std::pair<std::int64_t, std::int64_t> born{0, 0};
    if (statx(l.handle->fd(), h->c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_INO, &sx) == 0) {
      if (sx.stx_mask & STATX_BTIME) born = {sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
      else born = {static_cast<std::int64_t>(sx.stx_ino), 0};
    }
    order.push_back({born, h});
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  AliasMaker aliases;
  for (const auto& [born, h] : order) {
    std::string alias = aliases.Make(*h, isTaken);
    if (alias.empty()) continue;
    l.aliased.emplace(*h, alias);
    take(std::move(alias), *h);
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.dos < b.dos; });
}

// The cached listing of dir when it holds for the change time dir was seen with.
DirectoryCache::Listing* DirectoryCache::Current(const DirState& dir) {
  TakeReports();
  auto it = listings_.find(dir.path);
  if (it == listings_.end() || !it->second.stamp.SameDirectory(dir.st)) return nullptr;
  if (it->second.wd < 0 && !Holds(it->second, dir.st.st_mtim)) return nullptr;
  return &it->second;
}

// look: the directory as this call has just seen it. fresh: a racy listing
// is read again.
DirectoryCache::Listing* DirectoryCache::Get(const DirState& look, bool fresh) {
  if (!S_ISDIR(look.st.st_mode)) {
    errno = ENOTDIR;
    return nullptr;
  }
  if (Listing* l = Current(look); l != nullptr && !(fresh && l->stamp.racy)) return l;
  if (auto it = listings_.find(look.path); it != listings_.end() && it->second.wd >= 0)
    Drop(look.path);  // another directory now: its watch goes with it
  if (listings_.find(look.path) == listings_.end() && listings_.size() >= 256)
    DropAll(true);  // keep the cache small
  Listing& l = listings_[look.path];
  l.stamp.Take(look.st);
  ReadListing(look, l);
  return &l;
}

DirHandlePtr DirectoryCache::Handle(const DirState& dir) const {
  auto it = listings_.find(dir.path);
  if (it == listings_.end() || !it->second.handle || !it->second.handle->Is(dir.st)) return nullptr;
  return it->second.handle;
}

// A listing that is current answers at once; else the direct spellings are
// tried before the directory is read. A listing taken within a tick of a
// change may miss a change by someone else: there the upper-case spelling is
// tried first, and a name that must exist (thorough) is looked for in every
// spelling and in a listing read again before it counts as missing. A name
// about to be created is not worth that: creating it is the usual case. A
// create that is exclusive (checked) learns of an upper-case file from the
// host, so the racy case skips that look too and reports unsure.
DirectoryCache::Answer DirectoryCache::Lookup(const DirState& dir, const std::string& canon,
                                              std::string_view given, Look how, Hit& hit,
                                              bool onTheWay) {
  bool thorough = how == Look::kMustExist;
  bool checked = how == Look::kForExclusiveCreate;
  Listing* cached = Current(dir);
  bool current = cached != nullptr;
  bool racy = current && cached->stamp.racy;
  bool alias = LooksLikeAlias(canon);
  auto tryDirect = [&](int count) {
    if (alias) return false;
    std::string tries[3] = {ToUtf8(canon), ToUtf8(given), ToUtf8(LowerDos(canon))};
    for (int i = 0; i < count; ++i) {
      if (i > 0 && tries[i] == tries[0]) continue;
      if (i == 2 && tries[2] == tries[1]) continue;
      if (LookInside(root_, At(dir, tries[i]), hit.st, hit.real)) {
        hit.host = tries[i];
        return true;
      }
    }
    return false;
  };
  auto fromListing = [&](Listing* l) {
    const std::string* host = l != nullptr ? l->HostOf(canon) : nullptr;
    if (host == nullptr) return false;
    std::string name = *host;  // a look may take reports that change the listing
    if (!LookAt(*l, dir, name, hit, onTheWay)) return false;
    hit.host = std::move(name);
    return true;
  };
  bool skipped = racy && checked && !alias;
  if ((!current || racy) && !skipped) {
    if (tryDirect(current ? 1 : 3)) return Answer::kFound;
  }
  if (fromListing(current ? cached : Get(dir, false))) return Answer::kFound;
  if (racy && thorough && (tryDirect(3) || fromListing(Get(dir, true)))) return Answer::kFound;
  return skipped ? Answer::kUnsure : Answer::kAbsent;
}

bool DirectoryCache::Find(const DirState& dir, const std::string& canon, std::string_view given,
                          bool mustExist, Hit& hit, bool onTheWay) {
  return Lookup(dir, canon, given, mustExist ? Look::kMustExist : Look::kMayBeNew, hit, onTheWay) ==
         Answer::kFound;
}

bool DirectoryCache::Named(const DirState& dir, const std::string& canon, Hit& hit) {
  Listing* l = Current(dir);
  const std::string* host = l != nullptr ? l->HostOf(canon) : nullptr;
  if (host == nullptr) return false;
  hit = Hit{*host, {}, {}, false};
  return true;
}

int DirectoryCache::OpenForWrite(const DirState& dir, const std::string& canon,
                                 std::string_view given, int flags,
                                 const std::function<int(const struct stat*)>& allow, int& fd) {
  fd = -1;
  Hit hit;
  Answer answer = Lookup(dir, canon, given, Look::kForExclusiveCreate, hit);
  bool exists = answer == Answer::kFound;
  bool unsure = answer == Answer::kUnsure;
  std::string& host = hit.host;
  struct stat& st = hit.st;
  bool link = false;
  // A look settles an unsure leaf: the upper-case name is the one it could be.
  auto confirm = [&] {
    unsure = false;
    EntryAt at = At(dir, ToUtf8(canon));
    if (fstatat(at.fd, at.path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      exists = true;
      host = ToUtf8(canon);
      link = S_ISLNK(st.st_mode);
    }
  };
  if (unsure && allow(nullptr) != 0) confirm();  // an existing file may still be rewritten
  // An existing file is opened without O_CREAT, a new one with O_EXCL: the
  // host refuses an O_CREAT open of another account's file in a sticky
  // directory (fs.protected_regular), and a file that comes or goes between
  // the look and the open is looked at again. The tries are bounded against
  // a name that keeps coming and going.
  for (int tries = 0;; ++tries) {
    if (link) {
      NoteHostError("create", "", JoinHost(dir.path, host), ELOOP);
      return kAccessDenied;
    }
    if (int rc = allow(exists ? &st : nullptr); rc != 0) return rc;
    if (!exists) host = ToUtf8(canon);
    int how = exists ? flags & ~O_CREAT : flags | O_CREAT | O_EXCL;
    // O_NOFOLLOW: a name that is a link, even one that counts as absent, is
    // never written through.
    EntryAt at = At(dir, host);
    fd = openat(at.fd, at.path.c_str(), how | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (!exists) NoteCreated(dir, host);
      return 0;
    }
    bool raced = exists ? errno == ENOENT : errno == EEXIST;
    if (!raced || tries >= 8) {
      int e = errno;
      NoteHostError("create", "", JoinHost(dir.path, host), e);
      return e == EISDIR || e == ELOOP ? kAccessDenied : ErrnoToDos(e, kAccessDenied);
    }
    if (exists) {
      exists = false;  // gone since the look: made anew under its upper-case name
      continue;
    }
    confirm();  // and the checks again, now for the file found
  }
}

int DirectoryCache::Remove(const DirState& dir, const std::string& host) {
  EntryAt at = At(dir, host);
  if (unlinkat(at.fd, at.path.c_str(), 0) != 0) return ErrnoToDos(errno, kAccessDenied);
  NoteRemoved(dir, host);
  return kOk;
}

int DirectoryCache::Rename(const DirState& fromDir, const std::string& fromHost,
                           const DirState& toDir, const std::string& canon,
                           std::string_view given) {
  // An unsure target is left to RENAME_NOREPLACE, which fails as an existing
  // target does, as it does for a link that counts as absent.
  Hit hit;
  if (Lookup(toDir, canon, given, Look::kForExclusiveCreate, hit) == Answer::kFound)
    return kAccessDenied;
  struct stat& st = hit.st;
  std::string toHost = ToUtf8(canon);
  EntryAt from = At(fromDir, fromHost), to = At(toDir, toHost);
  const char* f = from.path.c_str();
  const char* t = to.path.c_str();
  if (renameat2(from.fd, f, to.fd, t, RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return ErrnoToDos(errno, kAccessDenied);
    if (fstatat(to.fd, t, &st, AT_SYMLINK_NOFOLLOW) == 0) return kAccessDenied;
    if (renameat(from.fd, f, to.fd, t) != 0) return ErrnoToDos(errno, kAccessDenied);
  }
  if (fromDir.path == toDir.path) {
    NoteRenamed(fromDir, fromHost, toHost);
  } else {
    NoteRemoved(fromDir, fromHost);
    NoteCreated(toDir, toHost);
  }
  return kOk;
}

Entries DirectoryCache::List(const std::string& dir) {
  DirState look{dir, {}};
  if (stat(dir.c_str(), &look.st) != 0) return nullptr;
  return List(look);
}

Entries DirectoryCache::List(const DirState& dir) {
  Listing* l = Get(dir, true);
  if (l == nullptr) return nullptr;
  return l->entries;
}

// A new entry that takes its own name is added. One that looks like an alias
// moves no alias as long as that name is free: the aliases took the lowest
// free numbers, and this one was free for all of them. One that needs an
// alias drops the listing.
bool DirectoryCache::TakeIn(Listing& l, const std::string& host, bool dir) {
  std::string canon = OwnName(host);
  if (l.DosOf(host, canon) != nullptr) return true;
  if (canon.empty() || l.HostOf(canon) != nullptr) return false;  // an alias would be needed
  EntryList& entries = l.Own();
  auto at = std::lower_bound(entries.begin(), entries.end(), canon, ByDos);
  if (at != entries.end() && at->dos == canon) {  // one gone before: back in its place
    *at = DirEntry{host, canon, false, dir};
    --l.gone;
    return true;
  }
  l.moved += static_cast<std::size_t>(entries.end() - at);
  if (l.moved > 4 * entries.size() + 4096) return false;
  entries.insert(at, DirEntry{host, std::move(canon), false, dir});
  return true;
}

// An entry that goes away is taken out, unless an alias may move with it: its
// own alias, or a name of alias form in a directory where aliases are given.
bool DirectoryCache::TakeOut(Listing& l, const std::string& host) {
  std::string own = OwnName(host);
  const std::string* found = l.DosOf(host, own);
  if (found == nullptr) return true;
  // An entry known by an alias always goes this way.
  if (LooksLikeAlias(*found) && (l.aliases > 0 || own != *found)) return false;
  std::string dos = *found;
  EntryList& entries = l.Own();
  auto at = std::lower_bound(entries.begin(), entries.end(), dos, ByDos);
  if (at != entries.end() && at->dos == dos && !at->gone) {
    at->gone = true;
    if (++l.gone > entries.size() / 2) {
      std::erase_if(entries, [](const DirEntry& e) { return e.gone; });
      l.gone = 0;
    }
  }
  return true;
}

// The drive's own changes. A watched listing takes them at once and again
// from the reports, which set each name as it ended up; the kept looks
// follow the reports only, so that a look moves with its file.
void DirectoryCache::NoteCreated(const DirState& dir, const std::string& host) {
  auto it = listings_.find(dir.path);
  if (it == listings_.end()) return;
  Listing& l = it->second;
  if ((l.wd < 0 && !Holds(l, dir.st.st_mtim)) || !TakeIn(l, host) ||
      (l.wd < 0 && !AfterOwnChange(l, dir.path)))
    Drop(dir.path);
}

void DirectoryCache::NoteRemoved(const DirState& dir, const std::string& host) {
  auto it = listings_.find(dir.path);
  if (it == listings_.end()) return;
  Listing& l = it->second;
  if ((l.wd < 0 && !Holds(l, dir.st.st_mtim)) || !TakeOut(l, host) ||
      (l.wd < 0 && !AfterOwnChange(l, dir.path)))
    Drop(dir.path);
}

void DirectoryCache::NoteRenamed(const DirState& dir, const std::string& from,
                                 const std::string& to) {
  NoteRemoved(dir, from);
  auto it = listings_.find(dir.path);
  if (it == listings_.end()) return;
  // The removal above has taken this directory's change in: its change
  // time as the listing now holds it is the one to go on from.
  DirState after = dir;
  after.st.st_mtim = it->second.stamp.mtime;
  NoteCreated(after, to);
}

void DirectoryCache::Forget() {
  DropAll(false);
  attribs_->Forget();
}

bool DirectoryCache::TakeReports() {
  if (!watch_) return false;
  watch_->Poll();
  return watch_ != nullptr && !watch_->Broken();
}

void DirectoryCache::Watch(const std::string& path, Listing& l) {
  if (!watchTried_) {
    watchTried_ = true;
    watch_ = HostWatch::ForRoot(root_);
    if (watch_) watch_->SetSink(this);
  }
  if (!watch_ || watch_->Broken() || !l.handle || l.wd >= 0) return;
  int wd = watch_->WatchDirectory(l.handle->fd());
  // The same directory by another path (a link inside the drive) keeps the
  // old rules: each report goes to one listing.
  if (wd < 0 || dirWatches_.count(wd) > 0) return;
  dirWatches_.emplace(wd, path);
  l.wd = wd;
  l.stamp.racy = false;  // the names read from now on are the directory's, and stay so
}

void DirectoryCache::Drop(const std::string& path) {
  auto it = listings_.find(path);
  if (it == listings_.end()) return;
  if (int wd = it->second.wd; wd >= 0) {
    watch_->Unwatch(wd);
    dirWatches_.erase(wd);
  }
  listings_.erase(it);
}

void DirectoryCache::DropAll(bool watchedToo) {
  for (auto it = listings_.begin(); it != listings_.end();) {
    int wd = it->second.wd;
    if (wd >= 0 && !watchedToo) {
      ++it;
      continue;
    }
    if (wd >= 0) {
      watch_->Unwatch(wd);
      dirWatches_.erase(wd);
    }
    it = listings_.erase(it);
  }
}

void DirectoryCache::Lost() {
  DropAll(true);
  for (auto& [wd, weak] : fileWatches_)
    if (KeptLookPtr k = weak.lock()) {
      k->valid = false;
      ++k->changes;
    }
  fileWatches_.clear();
  moving_.clear();
}

void DirectoryCache::Reported(const HostWatch::Report& r) {
  if (auto d = dirWatches_.find(r.wd); d != dirWatches_.end()) {
    std::string path = d->second;
    auto it = listings_.find(path);
    if (it == listings_.end()) {
      dirWatches_.erase(d);
      return;
    }
    Listing& l = it->second;
    if (r.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
      if (r.mask & IN_IGNORED) l.wd = -1;  // the kernel ended the watch
      dirWatches_.erase(r.wd);
      listings_.erase(it);
      return;
    }
    if (r.name.empty()) return;
    std::string host(r.name);
    auto k = l.kept.find(host);
    if ((r.mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) == 0) {
      // A file's own watch tells of its changes; a directory's look goes.
      if (k != l.kept.end() && k->second->wd == -1) l.kept.erase(k);
      return;
    }
    if (k != l.kept.end()) {
      if (r.mask & IN_MOVED_FROM) moving_[r.cookie] = k->second;
      l.kept.erase(k);
    }
    if (r.mask & IN_MOVED_TO) {
      if (auto m = moving_.find(r.cookie); m != moving_.end()) {
        l.kept[host] = m->second;
        moving_.erase(m);
      }
    }
    if (moving_.size() > 256) moving_.clear();
    bool in = (r.mask & (IN_CREATE | IN_MOVED_TO)) != 0;
    if (!(in ? TakeIn(l, host, (r.mask & IN_ISDIR) != 0) : TakeOut(l, host))) Drop(path);
    return;
  }
  if (auto f = fileWatches_.find(r.wd); f != fileWatches_.end()) {
    KeptLookPtr k = f->second.lock();
    if (k && (r.mask & (IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_IGNORED))) {
      k->valid = false;
      ++k->changes;
    }
    if (!k || (r.mask & IN_IGNORED)) {
      if (k) k->wd = -2;  // the kernel ended the watch
      fileWatches_.erase(f);
    }
  }
}

bool DirectoryCache::LookAt(Listing& l, const DirState& dir, const std::string& host, Hit& hit,
                            bool forWalk) {
  if (l.wd >= 0) {
    if (auto k = l.kept.find(host); k != l.kept.end()) {
      const KeptLook& kl = *k->second;
      if (kl.wd == -1 ? forWalk : (kl.wd >= 0 && kl.valid)) {
        hit.st = kl.st;
        hit.real.clear();
        hit.looked = true;
        return true;
      }
    }
  }
  if (!LookInside(root_, At(dir, host), hit.st, hit.real)) return false;
  if (l.wd >= 0 && hit.real.empty() && S_ISDIR(hit.st.st_mode)) {
    auto kept = std::make_shared<KeptLook>();
    kept->st = hit.st;
    l.kept[host] = std::move(kept);
  }
  return true;
}

void DirectoryCache::Keep(Listing& l, const std::string& host, const struct stat& st, int attr,
                          int wd) {
  KeptLookPtr k;
  if (auto f = fileWatches_.find(wd); f != fileWatches_.end()) k = f->second.lock();
  if (!k) k = std::make_shared<KeptLook>();
  k->st = st;
  k->attr = attr;
  k->wd = wd;
  k->valid = true;
  fileWatches_[wd] = k;
  l.kept[host] = std::move(k);
}

bool DirectoryCache::LookEntry(const std::string& dir, const DirHandlePtr& handle,
                               const DirEntry& e, struct stat& st, std::string& real,
                               std::uint8_t& attr) {
  const std::string& host = e.host;
  Listing* l = nullptr;
  if (TakeReports()) {
    auto it = listings_.find(dir);
    if (it != listings_.end() && it->second.wd >= 0 && it->second.handle == handle) l = &it->second;
  }
  if (l != nullptr) {
    if (auto k = l->kept.find(host); k != l->kept.end() && k->second->wd >= 0 && k->second->valid &&
                                     S_ISREG(k->second->st.st_mode)) {
      const KeptLook& kl = *k->second;
      st = kl.st;
      real.clear();
      attr = AttrOf(st, kl.attr);
      return true;
    }
  }
  EntryAt at(handle, dir, host);
  // A file's own watch comes before its look, so that no change falls
  // between; one already watched keeps its watch.
  int wd = -1;
  if (l != nullptr && !e.dir) {
    auto k = l->kept.find(host);
    wd = k != l->kept.end() && k->second->wd >= 0 ? k->second->wd : watch_->WatchFile(at.whole);
  }
  if (!LookInside(root_, at, st, real)) return false;
  const std::string& path = real.empty() ? at.whole : real;
  if (l != nullptr && wd >= 0 && real.empty() && S_ISREG(st.st_mode)) {
    int x = ReadDosAttrib(path);
    attr = AttrOf(st, x);
    Keep(*l, host, st, x, wd);
    return true;
  }
  attr = HostAttr(path, st, attribs_.get());
  return true;
}

KeptLookPtr DirectoryCache::KeptFile(const std::string& dir, const std::string& host,
                                     const struct stat& st) {
  if (!TakeReports()) return nullptr;
  auto it = listings_.find(dir);
  if (it == listings_.end() || it->second.wd < 0) return nullptr;
  auto k = it->second.kept.find(host);
  if (k == it->second.kept.end()) return nullptr;
  const KeptLook& kl = *k->second;
  if (kl.wd < 0 || !kl.valid || kl.st.st_dev != st.st_dev || kl.st.st_ino != st.st_ino)
    return nullptr;
  return k->second;
}

}  // namespace dos::detail
