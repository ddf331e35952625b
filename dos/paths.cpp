// DOS names and the resolution of DOS paths to host paths.

#include "dos/paths.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

#include "dos/text.h"

namespace dos::detail {
namespace {

constexpr std::size_t kMaxDosPath = 127;

// Characters DOS does not take in a name (the blank included).
bool Forbidden(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return true;
  return std::strchr("\"*+,/:;<=>?[\\]| ", c) != nullptr;
}

char UpperChar(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
  switch (c) {  // the umlauts of code page 437
    case 0x84: return static_cast<char>(0x8E);
    case 0x94: return static_cast<char>(0x99);
    case 0x81: return static_cast<char>(0x9A);
    case 0x86: return static_cast<char>(0x8F);
    case 0x82: return static_cast<char>(0x90);
    case 0x91: return static_cast<char>(0x92);
    case 0xA4: return static_cast<char>(0xA5);
    default: return ch;
  }
}

char LowerChar(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
  switch (c) {
    case 0x8E: return static_cast<char>(0x84);
    case 0x99: return static_cast<char>(0x94);
    case 0x9A: return static_cast<char>(0x81);
    case 0x8F: return static_cast<char>(0x86);
    case 0x90: return static_cast<char>(0x82);
    case 0x92: return static_cast<char>(0x91);
    case 0xA5: return static_cast<char>(0xA4);
    default: return ch;
  }
}

// A host name as DOS sees it, when it converts to CP437 and back unchanged.
std::string HostToDos(const std::string& host) {
  std::string dos = FromUtf8(host);
  if (ToUtf8(dos) != host) return {};
  return dos;
}

// --- Directory listings -----------------------------------------------------------

struct Listing {
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime {};
  // Taken within a tick of the directory's last change: a change by someone
  // else in the same tick would not move the change time, so such a listing
  // is read again before a search relies on it.
  bool racy = false;
  // A change of our own went in after mtime was seen and before ownUntil;
  // a look at the directory soon after takes its change time as ours when
  // it falls in between, which saves a stat after every create, rename and
  // erase.
  bool ownChange = false;
  struct timespec ownUntil {};
  std::map<std::string, std::string> byDos;  // DOS name -> host name
  std::unordered_map<std::string, std::string> byHost;
};

std::unordered_map<std::string, Listing> listings;

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

bool Recent(const struct timespec& t) {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  double age = static_cast<double>(now.tv_sec - t.tv_sec) +
               static_cast<double>(now.tv_nsec - t.tv_nsec) / 1e9;
  return age < 0.05;
}

// Cleared when a directory's change time lies ahead of our clock: a file
// system with a clock of its own (a network mount) is then asked after each
// change again instead of dropping its listings.
bool ownStampsFit = true;

// Whether a listing holds for a directory whose change time is now seen.
bool Holds(Listing& l, const struct timespec& seen) {
  if (l.ownChange) {
    // Only a look within a tick of the change tells ours from someone else's.
    if (Later(l.mtime, seen) || Later(seen, l.ownUntil) || !Recent(l.ownUntil)) {
      struct timespec now {};
      clock_gettime(CLOCK_REALTIME, &now);
      if (Later(seen, now)) ownStampsFit = false;
      return false;
    }
    l.mtime = seen;
    l.ownChange = false;
  }
  return SameTime(l.mtime, seen);
}

// After a change of our own that the listing has taken in. False when the
// directory cannot be looked at.
bool AfterOwnChange(Listing& l, const std::string& hostDir) {
  l.racy = true;
  if (ownStampsFit) {
    clock_gettime(CLOCK_REALTIME, &l.ownUntil);
    l.ownChange = true;
    return true;
  }
  struct stat st {};
  if (stat(hostDir.c_str(), &st) != 0) return false;
  l.mtime = st.st_mtim;
  return true;
}

// The ~N alias of a host name that is no valid 8.3 name: up to six characters
// of the name, "~", a number, and up to three characters of the extension.
std::string MakeAlias(const std::string& host, const std::map<std::string, std::string>& taken) {
  std::string dos = FromUtf8(host);
  std::size_t dot = dos.rfind('.');
  std::string base, ext;
  auto keep = [](std::string_view part, std::size_t max) {
    std::string out;
    for (char ch : part) {
      if (out.size() >= max) break;
      if (ch == '.' || Forbidden(static_cast<unsigned char>(ch))) continue;
      out += UpperChar(ch);
    }
    return out;
  };
  if (dot != std::string::npos && dot > 0) {
    base = keep(std::string_view(dos).substr(0, dot), 6);
    ext = keep(std::string_view(dos).substr(dot + 1), 3);
  } else {
    base = keep(dos, 6);
  }
  if (base.empty()) base.assign(1, '_');  // assign(char): GCC 12 -O3 warns falsely on = "_"
  for (int n = 1; n < 1000000; ++n) {
    std::string num = std::to_string(n);
    std::string name = base.substr(0, std::min(base.size(), 7 - num.size()));
    name.push_back('~');
    name.append(num);
    if (!ext.empty()) {
      name.push_back('.');
      name.append(ext);
    }
    if (taken.find(name) == taken.end()) return name;
  }
  return {};
}

std::string Join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

void ReadListing(const std::string& hostDir, Listing& l) {
  l.byDos.clear();
  l.byHost.clear();
  std::vector<std::string> names;
  if (DIR* d = opendir(hostDir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      names.emplace_back(e->d_name);
    }
    closedir(d);
  }
  // Sorted by host name, so that the same directory always gives the same
  // aliases, and an upper-case name wins over its other spellings.
  std::sort(names.begin(), names.end());
  std::vector<const std::string*> rest;
  for (const std::string& h : names) {
    std::string dos = HostToDos(h);
    std::string canon = dos.empty() ? std::string() : Canonical83(dos);
    if (!canon.empty() && canon.find('~') == std::string::npos &&
        l.byDos.find(canon) == l.byDos.end()) {
      l.byDos.emplace(canon, h);
      l.byHost.emplace(h, canon);
    } else {
      rest.push_back(&h);
    }
  }
  // Host names that look like aliases themselves get their own name when free.
  std::vector<const std::string*> later;
  for (const std::string* h : rest) {
    std::string dos = HostToDos(*h);
    std::string canon = dos.empty() ? std::string() : Canonical83(dos);
    if (!canon.empty() && l.byDos.find(canon) == l.byDos.end()) {
      l.byDos.emplace(canon, *h);
      l.byHost.emplace(*h, canon);
    } else {
      later.push_back(h);
    }
  }
  // Aliases are numbered in the order the files came into being, so that a
  // new file does not move the alias of an older one.
  std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, const std::string*>> order;
  for (const std::string* h : later) {
    struct statx sx {};
    std::pair<std::int64_t, std::int64_t> born{0, 0};
    if (statx(AT_FDCWD, Join(hostDir, *h).c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_INO, &sx) == 0) {
      if (sx.stx_mask & STATX_BTIME)
        born = {sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
      else
        born = {static_cast<std::int64_t>(sx.stx_ino), 0};
    }
    order.push_back({born, h});
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [born, h] : order) {
    std::string alias = MakeAlias(*h, l.byDos);
    if (alias.empty()) continue;
    l.byDos.emplace(alias, *h);
    l.byHost.emplace(*h, alias);
  }
}

// fresh: a racy listing is read again.
Listing* GetListing(const std::string& hostDir, bool fresh = false) {
  struct stat st {};
  if (stat(hostDir.c_str(), &st) != 0) return nullptr;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return nullptr;
  }
  auto it = listings.find(hostDir);
  if (it != listings.end() && it->second.dev == st.st_dev && it->second.ino == st.st_ino &&
      Holds(it->second, st.st_mtim) && !(fresh && it->second.racy))
    return &it->second;
  if (it == listings.end() && listings.size() >= 256) listings.clear();  // keep the cache small
  Listing& l = listings[hostDir];
  l.racy = Recent(st.st_mtim);
  l.ownChange = false;
  ReadListing(hostDir, l);
  l.dev = st.st_dev;
  l.ino = st.st_ino;
  l.mtime = st.st_mtim;
  return &l;
}


bool IsDevice(std::string_view comp, int& printer) {
  std::string up = UpperDos(comp);
  if (!up.empty() && up.back() == ':') up.pop_back();
  if (up == "LPT1" || up == "PRN") {
    printer = 1;
    return true;
  }
  if (up == "LPT2") {
    printer = 2;
    return true;
  }
  return false;
}

// Looks comp (a valid 8.3 name, upper case) up in hostDir. Sets host and dos.
// A listing that is current answers at once; else the direct spellings are
// tried before the directory is read. A listing taken within a tick of a
// change may miss a change by someone else: there the upper-case spelling is
// tried first, and a name that must exist (thorough) is looked for in every
// spelling and in a listing read afresh before it counts as missing. A name
// about to be created is not worth that: creating it is the usual case. A
// caller that creates it exclusively (checked) learns of an upper-case file
// from the create, so the racy case skips that look too and sets unsure.
bool Lookup(const std::string& hostDir, const struct stat& dirSt, const std::string& canon,
            std::string_view given, bool thorough, bool checked, std::string& host,
            std::string& dos, struct stat& st, bool& unsure) {
  auto cached = listings.find(hostDir);
  bool current = cached != listings.end() && cached->second.dev == dirSt.st_dev &&
                 cached->second.ino == dirSt.st_ino && Holds(cached->second, dirSt.st_mtim);
  bool racy = current && cached->second.racy;
  auto tryDirect = [&](int count) {
    if (canon.find('~') != std::string::npos) return false;
    std::string tries[3] = {ToUtf8(canon), ToUtf8(given), ToUtf8(LowerDos(canon))};
    for (int i = 0; i < count; ++i) {
      if (i > 0 && tries[i] == tries[0]) continue;
      if (i == 2 && tries[2] == tries[1]) continue;
      if (stat(Join(hostDir, tries[i]).c_str(), &st) == 0) {
        host = tries[i];
        dos = canon;
        return true;
      }
    }
    return false;
  };
  auto fromListing = [&](Listing* l) {
    if (l == nullptr) return false;
    auto it = l->byDos.find(canon);
    if (it == l->byDos.end()) return false;
    if (stat(Join(hostDir, it->second).c_str(), &st) != 0) return false;
    host = it->second;
    dos = canon;
    return true;
  };
  bool skipped = racy && checked && canon.find('~') == std::string::npos;
  if ((!current || racy) && !skipped) {
    if (tryDirect(current ? 1 : 3)) return true;
  }
  if (fromListing(current ? &cached->second : GetListing(hostDir))) return true;
  if (racy && thorough) return tryDirect(3) || fromListing(GetListing(hostDir, true));
  unsure = skipped;
  return false;
}

}  // namespace

std::string UpperDos(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = UpperChar(c);
  return r;
}

std::string LowerDos(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = LowerChar(c);
  return r;
}

std::string Canonical83(std::string_view comp) {
  if (comp.empty() || comp == "." || comp == "..") return {};
  std::size_t dot = comp.find('.');
  std::string_view base = comp.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : comp.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return {};
  if (ext.find('.') != std::string_view::npos) return {};
  for (char c : base)
    if (Forbidden(static_cast<unsigned char>(c))) return {};
  for (char c : ext)
    if (Forbidden(static_cast<unsigned char>(c))) return {};
  std::string r = UpperDos(base);
  if (!ext.empty()) r += "." + UpperDos(ext);
  return r;
}

bool ListDirectory(const std::string& hostDir, std::vector<DirEntry>& out) {
  out.clear();
  Listing* l = GetListing(hostDir, true);
  if (l == nullptr) return false;
  out.reserve(l->byDos.size());
  for (const auto& [dos, host] : l->byDos) out.push_back(DirEntry{host, dos});
  return true;
}

void NoteCreated(const std::string& hostDir, const std::string& hostName,
                 const struct timespec& before) {
  auto it = listings.find(hostDir);
  if (it == listings.end()) return;
  Listing& l = it->second;
  if (!Holds(l, before)) {
    listings.erase(it);
    return;
  }
  if (l.byHost.find(hostName) == l.byHost.end()) {
    std::string dos = HostToDos(hostName);
    std::string canon = dos.empty() ? std::string() : Canonical83(dos);
    if (canon.empty() || canon.find('~') != std::string::npos ||
        l.byDos.find(canon) != l.byDos.end()) {
      listings.erase(it);  // an alias would be needed: read it again next time
      return;
    }
    l.byDos.emplace(canon, hostName);
    l.byHost.emplace(hostName, canon);
  }
  if (!AfterOwnChange(l, hostDir)) listings.erase(it);
}

void NoteRemoved(const std::string& hostDir, const std::string& hostName,
                 const struct timespec& before) {
  auto it = listings.find(hostDir);
  if (it == listings.end()) return;
  Listing& l = it->second;
  if (!Holds(l, before)) {
    listings.erase(it);
    return;
  }
  auto h = l.byHost.find(hostName);
  if (h != l.byHost.end()) {
    if (h->second.find('~') != std::string::npos) {
      listings.erase(it);  // the aliases of the others may move
      return;
    }
    l.byDos.erase(h->second);
    l.byHost.erase(h);
  }
  if (!AfterOwnChange(l, hostDir)) listings.erase(it);
}

void ForgetListings() { listings.clear(); }

int ErrnoToDos(int err, int fallback) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ETXTBSY:
    case ENOTEMPTY: return 5;
    case ENOMEM: return 8;
    case ENAMETOOLONG: return 3;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 101;
    case EIO: return fallback;
    default: return fallback;
  }
}

int Resolve(std::string_view path, Want want, Resolved& r) {
  r = Resolved{};
  if (path.empty() || path.size() > kMaxDosPath) return 3;
  int drive = CurrentDriveNumber();
  if (path.size() >= 2 && path[1] == ':') {
    char d = UpperChar(path[0]);
    if (d < 'A' || d > 'Z') return 3;
    drive = d - 'A' + 1;
    path.remove_prefix(2);
  }
  r.drive = drive;
  // Split into components.
  std::vector<std::string_view> comps;
  bool absolute = !path.empty() && (path[0] == '\\' || path[0] == '/');
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = i;
    while (j < path.size() && path[j] != '\\' && path[j] != '/') ++j;
    if (j > i) comps.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  // A printer is a device name in any directory.
  if (!comps.empty() && want != Want::kParent) {
    int p = 0;
    if (IsDevice(comps.back(), p)) {
      r.printer = p;
      r.leafDos = p == 1 ? "LPT1" : "LPT2";
      return 0;
    }
  }
  Drive& d = DriveAt(drive);
  if (!d.mapped) return 3;
  // The drive's directory missing is a drive without a diskette.
  auto notReady = [&] {
    struct stat rs {};
    return stat(d.root.c_str(), &rs) != 0 || !S_ISDIR(rs.st_mode);
  };

  std::string_view leafPattern;
  if (want == Want::kParent) {
    if (comps.empty()) return 3;
    leafPattern = comps.back();
    comps.pop_back();
    if (leafPattern == "." || leafPattern == "..") {
      comps.push_back(leafPattern);
      leafPattern = "*.*";
    }
  }
  std::vector<std::string> names;  // host names below root
  std::vector<std::string> dosNames;
  if (!absolute) {
    names = d.cwd;
    dosNames = d.cwdDos;
  }
  std::string hostDir = d.root;
  auto hostOf = [&](std::size_t upto) {
    std::string h = d.root;
    for (std::size_t k = 0; k < upto; ++k) h = Join(h, names[k]);
    return h;
  };
  hostDir = hostOf(names.size());
  bool leafNew = false;
  // The start directory is looked at only when needed: a directory found
  // under its upper-case name is enough to go on below it.
  struct stat st {};
  bool haveSt = false;
  auto needSt = [&]() -> int {
    if (haveSt) return 0;
    if (stat(hostDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return notReady() ? 152 : 3;
    haveSt = true;
    return 0;
  };
  struct stat parentSt {};
  std::string leafDos;
  bool checked = want == Want::kCreateChecked;
  if (checked) want = Want::kCreate;
  // A file that is only looked at, found under upper-case names all the way
  // down, is found with one look at the joined path: the walk below would
  // take each component under that name.
  if (want == Want::kLookup) {
    want = Want::kExisting;
    std::string joined = hostDir;
    std::vector<std::string> canons;
    for (std::string_view c : comps) {
      std::string canon = Canonical83(c);
      if (canon.empty() || canon.find('~') != std::string::npos) break;
      joined = Join(joined, ToUtf8(canon));
      canons.push_back(std::move(canon));
    }
    struct stat jst {};
    if (!canons.empty() && canons.size() == comps.size() && stat(joined.c_str(), &jst) == 0) {
      for (std::string& canon : canons) {
        names.push_back(ToUtf8(canon));
        dosNames.push_back(std::move(canon));
      }
      r.leafHost = names.back();
      r.leafDos = dosNames.back();
      names.pop_back();
      dosNames.pop_back();
      r.dirs = names;
      r.dirsDos = dosNames;
      r.parentHost = hostOf(names.size());
      r.host = std::move(joined);
      r.exists = true;
      r.st = jst;
      return 0;
    }
  }
  // Directories that all go by their upper-case names are found with one
  // look at the joined path, for the same reason.
  std::size_t first = 0;
  std::size_t dirCount = want == Want::kParent ? comps.size() : comps.empty() ? 0 : comps.size() - 1;
  if (dirCount >= 2) {
    std::string joined = hostDir;
    std::vector<std::string> canons;
    for (std::size_t k = 0; k < dirCount; ++k) {
      std::string canon = Canonical83(comps[k]);
      if (canon.empty() || canon.find('~') != std::string::npos) break;
      joined = Join(joined, ToUtf8(canon));
      canons.push_back(std::move(canon));
    }
    struct stat jst {};
    if (canons.size() == dirCount && stat(joined.c_str(), &jst) == 0 && S_ISDIR(jst.st_mode)) {
      for (std::string& canon : canons) {
        names.push_back(ToUtf8(canon));
        dosNames.push_back(std::move(canon));
      }
      hostDir = std::move(joined);
      st = jst;
      haveSt = true;
      first = dirCount;
    }
  }
  for (std::size_t k = first; k < comps.size(); ++k) {
    std::string_view c = comps[k];
    bool last = k + 1 == comps.size() && want != Want::kParent;
    if (c == ".") continue;
    if (c == "..") {
      if (!names.empty()) {  // never above the root
        names.pop_back();
        dosNames.pop_back();
      }
      hostDir = hostOf(names.size());
      haveSt = false;
      if (int rc = needSt(); rc != 0) return rc;
      continue;
    }
    std::string canon = Canonical83(c);
    if (canon.empty()) return 3;
    std::string host, dos;
    struct stat cst {};
    if (!haveSt && !last && canon.find('~') == std::string::npos) {
      std::string upper = ToUtf8(canon);
      if (stat(Join(hostDir, upper).c_str(), &cst) == 0 && S_ISDIR(cst.st_mode)) {
        names.push_back(upper);
        dosNames.push_back(canon);
        hostDir = Join(hostDir, upper);
        st = cst;
        haveSt = true;
        continue;
      }
    }
    if (int rc = needSt(); rc != 0) return rc;
    if (!S_ISDIR(st.st_mode)) return 3;
    parentSt = st;
    bool thorough = !(last && want == Want::kCreate);
    if (Lookup(hostDir, st, canon, c, thorough, last && checked, host, dos, cst, r.unsure)) {
      if (!last && !S_ISDIR(cst.st_mode)) return 3;
      names.push_back(host);
      dosNames.push_back(dos);
      hostDir = Join(hostDir, host);
      st = cst;
      if (last) leafDos = dos;
      continue;
    }
    if (!last) return 3;
    if (want == Want::kExisting) return 2;
    // A new leaf gets its upper-case name.
    names.push_back(ToUtf8(canon));
    dosNames.push_back(canon);
    hostDir = Join(hostDir, names.back());
    leafDos = canon;
    leafNew = true;
  }
  if (int rc = needSt(); rc != 0) return rc;
  if (want == Want::kParent) {
    if (!S_ISDIR(st.st_mode)) return 3;
    r.dirs = names;
    r.dirsDos = dosNames;
    r.parentSt = st;
    r.parentHost = hostDir;
    r.leafDos = std::string(leafPattern);
    r.host = hostDir;
    r.exists = true;
    return 0;
  }
  if (names.empty()) {
    r.isRoot = true;
    r.exists = true;
    r.st = st;
    r.parentSt = st;
    r.host = d.root;
    r.parentHost = d.root;
    return 0;
  }
  r.leafHost = names.back();
  names.pop_back();
  leafDos = dosNames.back();
  dosNames.pop_back();
  r.dirs = names;
  r.dirsDos = dosNames;
  r.parentHost = hostOf(names.size());
  r.host = Join(r.parentHost, r.leafHost);
  r.exists = !leafNew;
  if (r.exists) r.st = st;
  r.parentSt = parentSt;
  r.leafDos = leafDos;
  return 0;
}

void ConfirmLeaf(Resolved& r) {
  if (!r.unsure) return;
  r.unsure = false;
  struct stat st {};
  if (stat(r.host.c_str(), &st) == 0) {
    r.exists = true;
    r.st = st;
  }
}

std::string HostCwd(int drive) {
  Drive& d = DriveAt(drive);
  std::string h = d.root;
  for (const std::string& n : d.cwd) h = Join(h, n);
  return h;
}

std::string DosCwd(int drive) {
  std::string s(1, static_cast<char>('A' + drive - 1));
  s += ":\\";
  const Drive& d = DriveAt(drive);
  for (std::size_t k = 0; k < d.cwdDos.size(); ++k) {
    if (k > 0) s += "\\";
    s += d.cwdDos[k];
  }
  return s;
}

}  // namespace dos::detail
