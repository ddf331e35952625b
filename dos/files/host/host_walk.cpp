// The walk of DOS paths on a host directory drive, one component at a time.
//
// A component is looked up directly first (as given, upper case, lower case;
// directory_cache.h), so that a big directory is not read for a name that
// exists in one of those spellings; only then is the directory listed for a
// case-insensitive match or a ~N alias. Each directory on the way is looked
// at by itself, never through a joined path, which the host would follow
// through a directory replaced by a link behind the drive's back. The start
// directory is looked at only when needed: a directory found under its
// upper-case name is enough to go on below it.

#include <errno.h>
#include <sys/stat.h>

#include "dos/base/names.h"
#include "dos/errors.h"
#include "dos/files/host/host_drive.h"
#include "dos/text.h"

namespace dos::detail {

// A walk under way: the directory reached, and what the last component found.
// The current directory's names are not copied: the walk goes on from as
// many of them as it keeps (base), and holds only the names below.
struct HostDirectoryDrive::Walker {
  Walker(HostDirectoryDrive& d, const DosPath& path)
      : drive(d),
        base(path.absolute ? 0 : d.cwd_.size()),
        hostDir(path.absolute ? d.root_ : d.cwdHost_) {}

  HostDirectoryDrive& drive;
  std::size_t base;                   // names of the current directory on the way
  std::vector<std::string> names;     // host names below those
  std::vector<std::string> dosNames;  // the same as DOS shows them
  std::string hostDir;                // the host path of the directory reached
  struct stat st {};                  // of hostDir, when haveSt
  bool haveSt = false;
  struct stat parentSt {};  // of the directory the last component was looked for in
  std::string leafDos;
  std::string leafReal;  // the target of a leaf that is a link inside the drive
  bool leafNew = false;
  bool leafLooked = true;

  std::size_t Depth() const { return base + names.size(); }
  const std::string& Host(std::size_t k) const {
    return k < base ? drive.cwd_[k] : names[k - base];
  }
  const std::string& Dos(std::size_t k) const {
    return k < base ? drive.cwdDos_[k] : dosNames[k - base];
  }
  // The host and DOS names of the first n directories.
  void Names(std::size_t n, std::vector<std::string>& host, std::vector<std::string>& dos) const {
    host.clear();
    dos.clear();
    for (std::size_t k = 0; k < n; ++k) {
      host.push_back(Host(k));
      dos.push_back(Dos(k));
    }
  }

  void Push(std::string host, std::string dos) {
    if (hostDir.empty() || hostDir.back() != '/') hostDir += '/';
    hostDir += host;
    names.push_back(std::move(host));
    dosNames.push_back(std::move(dos));
  }

  int LookHere() {
    if (haveSt) return kOk;
    if (stat(hostDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return drive.NotReady() ? kDeviceNotReady : kPathNotFound;
    haveSt = true;
    return kOk;
  }

  int Step(std::string_view c, bool last, Want want);
  int Up();
  bool EnterUpper(const std::string& canon);
  int Enter(DirectoryCache::Hit& hit, const std::string& canon, bool last);
  int AsDirectory(Node& r, bool keepNames);
  int AsRoot(Node& r);
  int AsLeaf(Node& r, bool keepNames);
};

// One component: ".", "..", or a name looked for in the directory reached.
int HostDirectoryDrive::Walker::Step(std::string_view c, bool last, Want want) {
  if (c == ".") return kOk;
  if (c == "..") return Up();
  std::string canon = Canonical83(c);
  if (canon.empty()) return kPathNotFound;
  if (!haveSt && !last && EnterUpper(canon)) return kOk;
  if (int rc = LookHere(); rc != kOk) return rc;
  if (!S_ISDIR(st.st_mode)) return kPathNotFound;
  parentSt = st;
  bool mustExist = !(last && want == Want::kCreate);
  DirectoryCache::Hit hit;
  DirState here{hostDir, st};
  if ((last && want == Want::kMove && drive.cache_.Named(here, canon, hit)) ||
      drive.cache_.Find(here, canon, c, mustExist, hit, !last))
    return Enter(hit, canon, last);
  if (!last) return kPathNotFound;
  if (want != Want::kCreate) return kFileNotFound;
  // A new leaf gets its upper-case name.
  Push(ToUtf8(canon), canon);
  leafDos = canon;
  leafNew = true;
  return kOk;
}

int HostDirectoryDrive::Walker::Up() {
  if (!names.empty()) {
    names.pop_back();
    dosNames.pop_back();
  } else if (base > 0) {  // never above the root
    --base;
  }
  hostDir = drive.HostOf(drive.cwd_, base);
  for (const std::string& n : names) hostDir = JoinHost(hostDir, n);
  haveSt = false;
  return LookHere();
}

// A directory on the way under its upper-case name, without a look at the
// directory it is in.
bool HostDirectoryDrive::Walker::EnterUpper(const std::string& canon) {
  if (LooksLikeAlias(canon)) return false;
  std::string upper = ToUtf8(canon);
  struct stat cst {};
  if (!drive.LookDirectory(JoinHost(hostDir, upper), cst)) return false;
  Push(std::move(upper), canon);
  drive.realDirs_.insert(hostDir);
  st = cst;
  haveSt = true;
  return true;
}

int HostDirectoryDrive::Walker::Enter(DirectoryCache::Hit& hit, const std::string& canon,
                                      bool last) {
  if (!last && !S_ISDIR(hit.st.st_mode)) return kPathNotFound;
  Push(std::move(hit.host), canon);
  if (S_ISDIR(hit.st.st_mode)) drive.realDirs_.insert(hostDir);
  st = hit.st;
  if (last) {
    leafDos = canon;
    leafReal = std::move(hit.real);
    leafLooked = hit.looked;
  }
  return kOk;
}

int HostDirectoryDrive::Walker::AsDirectory(Node& r, bool keepNames) {
  if (!S_ISDIR(st.st_mode)) return kPathNotFound;
  if (keepNames) Names(Depth(), r.dirs, r.dirsDos);
  r.parent = DirState{hostDir, st};
  r.host = hostDir;
  r.exists = true;
  r.st = st;
  return kOk;
}

int HostDirectoryDrive::Walker::AsRoot(Node& r) {
  r.isRoot = true;
  r.exists = true;
  r.st = st;
  r.parent = DirState{drive.root_, st};
  r.host = drive.root_;
  return kOk;
}

int HostDirectoryDrive::Walker::AsLeaf(Node& r, bool keepNames) {
  std::size_t up = Depth() - 1;
  r.leafHost = Host(up);
  r.leafDos = Dos(up);
  if (keepNames) Names(up, r.dirs, r.dirsDos);
  // hostDir is the parent's path, "/" and the leaf.
  std::string parent =
      up == 0 ? drive.root_ : hostDir.substr(0, hostDir.size() - r.leafHost.size() - 1);
  r.parent = DirState{std::move(parent), parentSt};
  r.link = !leafReal.empty();
  // A link is opened and changed at its target, not through the link.
  r.host = r.link ? std::move(leafReal) : std::move(hostDir);
  r.exists = !leafNew;
  if (r.exists) r.st = st;
  r.looked = leafLooked;
  return kOk;
}

int HostDirectoryDrive::Walk(const DosPath& path, Want want, Node& r, bool keepNames) {
  r = Node{};
  Walker w(*this, path);
  const std::vector<std::string_view>& comps = path.parts;
  for (std::size_t k = 0; k < comps.size(); ++k) {
    bool last = k + 1 == comps.size() && want != Want::kDirectory;
    if (int rc = w.Step(comps[k], last, want); rc != kOk) return rc;
  }
  if (int rc = w.LookHere(); rc != kOk) return rc;
  if (want == Want::kDirectory) return w.AsDirectory(r, keepNames);
  if (w.Depth() == 0) return w.AsRoot(r);
  return w.AsLeaf(r, keepNames);
}

int HostDirectoryDrive::WalkToLeaf(const DosPath& path, Node& parent, std::string& canon,
                                   std::string_view& given) {
  DosPath dir = path;
  given = dir.parts.back();
  dir.parts.pop_back();
  if (int rc = Walk(dir, Want::kDirectory, parent); rc != kOk) return rc;
  canon = Canonical83(given);
  return canon.empty() ? kPathNotFound : kOk;
}

std::string HostDirectoryDrive::HostOf(const std::vector<std::string>& names,
                                       std::size_t upto) const {
  std::string h = root_;
  for (std::size_t k = 0; k < upto; ++k) h = JoinHost(h, names[k]);
  return h;
}

// A directory the walk has seen to be one inside the drive (no link that
// leaves it), so that a joined path below it may be looked at at once.
bool HostDirectoryDrive::Verified(const std::string& dir) const {
  return dir == root_ || realDirs_.count(dir) > 0;
}

bool HostDirectoryDrive::JoinedUpper(const DosPath& path, std::string& joined) const {
  if (path.parts.empty()) return false;
  joined = path.absolute ? root_ : cwdHost_;
  for (std::string_view c : path.parts) {
    std::string canon = Canonical83(c);
    if (canon.empty() || LooksLikeAlias(canon) || !Verified(joined)) return false;
    joined = JoinHost(joined, ToUtf8(canon));
  }
  return true;
}

bool HostDirectoryDrive::LookDirectory(const std::string& path, struct stat& st) {
  if (opLooks_ != nullptr) {
    if (auto it = opLooks_->find(path); it != opLooks_->end()) {
      st = it->second;
      return true;
    }
  }
  std::string real;
  if (!LookInside(root_, path, st, real) || !S_ISDIR(st.st_mode)) return false;
  if (opLooks_ != nullptr) opLooks_->emplace(path, st);
  return true;
}

bool HostDirectoryDrive::NotReady() const {
  struct stat rs {};
  return stat(root_.c_str(), &rs) != 0 || !S_ISDIR(rs.st_mode);
}

}  // namespace dos::detail
