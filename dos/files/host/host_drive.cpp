// A drive on a host directory: the walk of DOS paths, the host calls of the
// file services, attributes, the directory search and the free bytes.

#include "dos/files/host/host_drive.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "dos/base/host_io.h"
#include "dos/base/names.h"
#include "dos/clock.h"
#include "dos/errors.h"
#include "dos/text.h"

namespace dos::detail {

static bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

static bool Later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// What a file takes on a diskette: whole 512-byte sectors.
static std::int64_t OnDisk(std::int64_t size) { return size <= 0 ? 0 : (size + 511) / 512 * 512; }

struct HostDirectoryDrive::Usage {
  bool known = false;
  std::int64_t bytes = 0;
  // Every directory of the drive as the last walk saw it.
  struct Seen {
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime {};
    bool racy = false;  // seen within a tick of its change: a change in the same tick would hide
    bool own = false;   // the drive changed it since, until ownUntil
    struct timespec ownUntil {};
  };
  std::unordered_map<std::string, Seen> dirs;

  void Resize(std::int64_t from, std::int64_t to) {
    if (known) bytes += OnDisk(to) - OnDisk(from);
  }

  // Whether the count still holds for a directory now seen as st. A change
  // time that moved is ours when it lies within our last change there; one
  // that did not move may hide a change by someone else when the count was
  // taken within its tick, unless a change of ours came since (a look just
  // before one of our own changes accepts that).
  bool Holds(Seen& d, const struct stat& st, bool beforeOwnChange) {
    if (st.st_dev != d.dev || st.st_ino != d.ino) return false;
    if (SameTime(st.st_mtim, d.mtime)) return !d.racy || d.own || beforeOwnChange;
    if (!d.own || !Later(st.st_mtim, d.mtime) || Later(st.st_mtim, d.ownUntil)) return false;
    // Ours; a change by someone else in the same tick is the one this cannot
    // tell, as for the directory cache.
    d.mtime = st.st_mtim;
    d.racy = false;
    d.own = false;
    return true;
  }
};

namespace {

constexpr const char* kAttrName = "user.DOSATTRIB";

std::uint32_t PackHostTime(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  return PackTime(
      DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

// Local time to host time without mktime, which looks at the zone file on
// every call: take the fields as UTC and correct by the zone's offset there
// (twice, for a change of daylight saving time in between).
time_t UnpackHostTime(std::uint32_t packed) {
  DateTime d = UnpackTime(packed);
  struct tm tm {};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day;
  tm.tm_hour = d.hour;
  tm.tm_min = d.min;
  tm.tm_sec = d.sec;
  time_t asUtc = timegm(&tm);
  time_t t = asUtc;
  for (int i = 0; i < 2; ++i) {
    struct tm local {};
    localtime_r(&t, &local);
    t = asUtc - local.tm_gmtoff;
  }
  return t;
}

// Hidden, system and archive from the extended attribute: "0x22" as text
// (as Samba keeps it) or a single byte. -1 when there is none.
int ReadDosAttrib(const std::string& host) {
  char buf[64];
  ssize_t n = getxattr(host.c_str(), kAttrName, buf, sizeof buf - 1);
  if (n <= 0) return -1;
  buf[n] = 0;
  if (n >= 3 && buf[0] == '0' && (buf[1] == 'x' || buf[1] == 'X'))
    return static_cast<int>(std::strtol(buf + 2, nullptr, 16)) & 0xFF;
  return static_cast<unsigned char>(buf[0]);
}

// memo: where a search remembers the extended attribute of the files it met.
std::uint8_t HostAttr(const std::string& host, const struct stat& st, AttribMemo* memo = nullptr) {
  std::uint8_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= kDirectory;
  if ((st.st_mode & S_IWUSR) == 0) a |= kReadOnly;
  int x = memo != nullptr ? memo->Get(host, st, ReadDosAttrib) : ReadDosAttrib(host);
  if (x < 0) {
    if (!S_ISDIR(st.st_mode)) a |= kArchive;
  } else {
    a |= static_cast<std::uint8_t>(x & (kHidden | kSysFile | kArchive));
  }
  return a;
}

// Read-only is the owner's write permission, for every user: root too is kept
// from writing a read-only file or into a read-only directory.
bool ReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

int OpenErr(int err) {
  if (err == EISDIR) return kAccessDenied;
  return ErrnoToDos(err, kAccessDenied);
}

int HostFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead:
      return O_RDONLY;
    case OpenMode::kWrite:
      return O_WRONLY;
    case OpenMode::kReadWrite:
      return O_RDWR;
  }
  return O_RDONLY;
}

using Usage = HostDirectoryDrive::Usage;

// An open host file. On a capacity drive it keeps its size and position, so
// that the drive's used bytes follow each write and truncate.
class HostFile final : public OpenFile {
 public:
  // seen: the file as a look at the open handle showed it, if there was one.
  HostFile(int fd, bool readOnly, std::shared_ptr<Usage> usage, std::int64_t size,
           const struct stat* seen = nullptr)
      : fd_(fd), readOnly_(readOnly), usage_(std::move(usage)), size_(size) {
    if (seen != nullptr && readOnly_) {
      st_ = *seen;
      seen_ = true;
    }
  }
  ~HostFile() override {
    if (fd_ >= 0) close(fd_);
  }

  int Read(void* buf, std::size_t n, std::size_t& got) override {
    got = 0;
    for (;;) {
      ssize_t r = read(fd_, buf, n);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return errno == EBADF ? kAccessDenied : kDiskReadError;
      got = static_cast<std::size_t>(r);
      pos_ += r;
      return kOk;
    }
  }

  int Write(const void* data, std::size_t n) override {
    std::size_t done = WriteAll(fd_, data, n);
    Grown(static_cast<std::int64_t>(done));
    if (done == n) return kOk;
    int e = errno;
    if (usage_ && done > 0) usage_->known = false;  // where it stopped is the host's business
    return e == EBADF || ErrnoToDos(e, kDiskWriteError) == kAccessDenied ? kAccessDenied
                                                                         : kDiskWriteError;
  }

  int Seek(std::int64_t offset, int whence, std::int64_t& pos) override {
    off_t r = lseek(fd_, static_cast<off_t>(offset), whence);
    if (r < 0) return kDiskReadError;
    pos = pos_ = r;
    return kOk;
  }

  int Truncate(std::int64_t size) override {
    if (ftruncate(fd_, static_cast<off_t>(size)) != 0) return kDiskWriteError;
    if (usage_) {
      usage_->Resize(size_, size);
      size_ = size;
    }
    return kOk;
  }

  int Size(std::int64_t& size) override {
    const struct stat* st = Look();
    if (st == nullptr) return kDiskReadError;
    size = st->st_size;
    return kOk;
  }

  int GetTime(std::uint32_t& packed) override {
    const struct stat* st = Look();
    if (st == nullptr) return kInvalidHandle;
    packed = PackHostTime(st->st_mtim.tv_sec);
    return kOk;
  }

  int SetTime(std::uint32_t packed) override {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_NOW;
    times[1].tv_sec = UnpackHostTime(packed);
    times[1].tv_nsec = 0;
    if (futimens(fd_, times) != 0) return ErrnoToDos(errno, kAccessDenied);
    return kOk;
  }

  int Close() override {
    int fd = fd_;
    fd_ = -1;
    return close(fd) == 0 ? kOk : kDiskWriteError;
  }

 private:
  // A handle that only reads keeps what one look at its file showed, as a DOS
  // handle keeps the directory entry it was opened with: a copy asks for the
  // stamp and the size of each file.
  const struct stat* Look() {
    if (readOnly_ && seen_) return &st_;
    if (fstat(fd_, &st_) != 0) return nullptr;
    seen_ = true;
    return &st_;
  }

  void Grown(std::int64_t n) {
    pos_ += n;
    if (usage_ && pos_ > size_) {
      usage_->Resize(size_, pos_);
      size_ = pos_;
    }
  }

  int fd_;
  bool readOnly_;
  bool seen_ = false;
  struct stat st_ {};
  std::shared_ptr<Usage> usage_;
  std::int64_t size_;  // kept on a capacity drive only
  std::int64_t pos_ = 0;
};

class HostSearch final : public DirSearch {
 public:
  std::string root;
  std::string dir;
  std::vector<DirEntry> entries;
  std::size_t next = 0;
  std::uint8_t mask = 0;
  std::shared_ptr<AttribMemo> attribs;

  int Next(FoundEntry& e) override {
    while (next < entries.size()) {
      const DirEntry& d = entries[next++];
      std::string host = JoinHost(dir, d.host), real;
      struct stat st {};
      if (!LookInside(root, host, st, real)) continue;
      if (!real.empty()) host = real;
      if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
      std::uint8_t a = HostAttr(host, st, attribs.get());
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

HostDirectoryDrive::HostDirectoryDrive(std::string root, std::int64_t capacity)
    : root_(std::move(root)), capacity_(capacity), cache_(root_) {
  if (capacity_ >= 0) usage_ = std::make_shared<Usage>();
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

bool HostDirectoryDrive::NotReady() const {
  struct stat rs {};
  return stat(root_.c_str(), &rs) != 0 || !S_ISDIR(rs.st_mode);
}

int HostDirectoryDrive::Walk(const DosPath& path, Want want, Node& r) {
  r = Node{};
  const std::vector<std::string_view>& comps = path.parts;
  std::vector<std::string> names;  // host names below root
  std::vector<std::string> dosNames;
  if (!path.absolute) {
    names = cwd_;
    dosNames = cwdDos_;
  }
  std::string hostDir = HostOf(names, names.size());
  bool leafNew = false;
  // The start directory is looked at only when needed: a directory found
  // under its upper-case name is enough to go on below it.
  struct stat st {};
  bool haveSt = false;
  auto needSt = [&]() -> int {
    if (haveSt) return 0;
    if (stat(hostDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return NotReady() ? 152 : 3;
    haveSt = true;
    return 0;
  };
  struct stat parentSt {};
  std::string leafDos;
  std::string leafReal;  // the target of a leaf that is a link inside the drive
  // The first count components, when each goes by its upper-case name below
  // a directory seen inside the drive, are found with one look at the joined
  // path: the walk below would take each of them under that name.
  auto lookJoined = [&](std::size_t count, struct stat& jst) {
    std::string joined = hostDir;
    std::vector<std::string> canons;
    for (std::size_t k = 0; k < count; ++k) {
      std::string canon = Canonical83(comps[k]);
      if (canon.empty() || LooksLikeAlias(canon) || !Verified(joined)) return false;
      joined = JoinHost(joined, ToUtf8(canon));
      canons.push_back(std::move(canon));
    }
    if (lstat(joined.c_str(), &jst) != 0 || S_ISLNK(jst.st_mode)) return false;
    for (std::string& canon : canons) {
      names.push_back(ToUtf8(canon));
      dosNames.push_back(std::move(canon));
    }
    hostDir = std::move(joined);
    return true;
  };
  // A file that is only looked at.
  if (want == Want::kLookup) {
    want = Want::kExisting;
    struct stat jst {};
    if (!comps.empty() && lookJoined(comps.size(), jst)) {
      r.leafHost = names.back();
      r.leafDos = dosNames.back();
      names.pop_back();
      dosNames.pop_back();
      r.dirs = names;
      r.dirsDos = dosNames;
      r.parent.path = HostOf(names, names.size());
      r.host = std::move(hostDir);
      r.exists = true;
      r.st = jst;
      return 0;
    }
  }
  // Directories on the way.
  std::size_t first = 0;
  std::size_t dirCount = want == Want::kDirectory ? comps.size()
                         : comps.empty()          ? 0
                                                  : comps.size() - 1;
  std::size_t namesBefore = names.size();
  std::string dirBefore = hostDir;
  if (struct stat jst{}; dirCount >= 2 && lookJoined(dirCount, jst)) {
    if (S_ISDIR(jst.st_mode)) {
      realDirs_.insert(hostDir);
      st = jst;
      haveSt = true;
      first = dirCount;
    } else {  // a file where a directory was looked for: the walk below tells it
      names.resize(namesBefore);
      dosNames.resize(namesBefore);
      hostDir = dirBefore;
    }
  }
  for (std::size_t k = first; k < comps.size(); ++k) {
    std::string_view c = comps[k];
    bool last = k + 1 == comps.size() && want != Want::kDirectory;
    if (c == ".") continue;
    if (c == "..") {
      if (!names.empty()) {  // never above the root
        names.pop_back();
        dosNames.pop_back();
      }
      hostDir = HostOf(names, names.size());
      haveSt = false;
      if (int rc = needSt(); rc != 0) return rc;
      continue;
    }
    std::string canon = Canonical83(c);
    if (canon.empty()) return 3;
    std::string host, real;
    struct stat cst {};
    if (!haveSt && !last && !LooksLikeAlias(canon)) {
      std::string upper = ToUtf8(canon);
      if (LookInside(root_, JoinHost(hostDir, upper), cst, real) && S_ISDIR(cst.st_mode)) {
        names.push_back(upper);
        dosNames.push_back(canon);
        hostDir = JoinHost(hostDir, upper);
        realDirs_.insert(hostDir);
        st = cst;
        haveSt = true;
        continue;
      }
    }
    if (int rc = needSt(); rc != 0) return rc;
    if (!S_ISDIR(st.st_mode)) return 3;
    parentSt = st;
    bool mustExist = !(last && want == Want::kCreate);
    DirectoryCache::Hit hit;
    if (cache_.Find(DirLook{hostDir, st}, canon, c, mustExist, hit)) {
      host = std::move(hit.host);
      cst = hit.st;
      real = std::move(hit.real);
      if (!last && !S_ISDIR(cst.st_mode)) return 3;
      names.push_back(host);
      dosNames.push_back(canon);
      hostDir = JoinHost(hostDir, host);
      if (S_ISDIR(cst.st_mode)) realDirs_.insert(hostDir);
      st = cst;
      if (last) {
        leafDos = canon;
        leafReal = real;
      }
      continue;
    }
    if (!last) return 3;
    if (want == Want::kExisting) return 2;
    // A new leaf gets its upper-case name.
    names.push_back(ToUtf8(canon));
    dosNames.push_back(canon);
    hostDir = JoinHost(hostDir, names.back());
    leafDos = canon;
    leafNew = true;
  }
  if (int rc = needSt(); rc != 0) return rc;
  if (want == Want::kDirectory) {
    if (!S_ISDIR(st.st_mode)) return 3;
    r.dirs = names;
    r.dirsDos = dosNames;
    r.parent = DirLook{hostDir, st};
    r.host = hostDir;
    r.exists = true;
    r.st = st;
    return 0;
  }
  if (names.empty()) {
    r.isRoot = true;
    r.exists = true;
    r.st = st;
    r.parent = DirLook{root_, st};
    r.host = root_;
    return 0;
  }
  r.leafHost = names.back();
  names.pop_back();
  leafDos = dosNames.back();
  dosNames.pop_back();
  r.dirs = names;
  r.dirsDos = dosNames;
  r.parent = DirLook{HostOf(names, names.size()), parentSt};
  r.host = JoinHost(r.parent.path, r.leafHost);
  r.link = !leafReal.empty();
  if (r.link && want != Want::kDirectory)
    r.host = leafReal;  // opened and changed there, not through the link
  r.exists = !leafNew;
  if (r.exists) r.st = st;
  r.leafDos = leafDos;
  return 0;
}

int HostDirectoryDrive::WalkToLeaf(const DosPath& path, Node& parent, std::string& canon,
                                   std::string_view& given) {
  DosPath dir = path;
  given = dir.parts.back();
  dir.parts.pop_back();
  if (int rc = Walk(dir, Want::kDirectory, parent); rc != 0) return rc;
  canon = Canonical83(given);
  return canon.empty() ? kPathNotFound : kOk;
}

// The last component names a directory itself (none, "." or ".."): what
// DOS refuses to create or rename onto.
static bool LeafIsDirectory(const DosPath& path) {
  return path.parts.empty() || path.parts.back() == "." || path.parts.back() == "..";
}

void HostDirectoryDrive::OutsideChange() {
  cache_.Forget();
  realDirs_.clear();
  if (usage_) usage_->known = false;
}

// The joined host path of a path that goes by upper-case names all the way
// below a directory seen inside the drive: what the walk's first look takes.
bool HostDirectoryDrive::JoinedUpper(const DosPath& path, std::string& joined) const {
  if (path.parts.empty()) return false;
  joined = path.absolute ? root_ : HostOf(cwd_, cwd_.size());
  for (std::string_view c : path.parts) {
    std::string canon = Canonical83(c);
    if (canon.empty() || LooksLikeAlias(canon) || !Verified(joined)) return false;
    joined = JoinHost(joined, ToUtf8(canon));
  }
  return true;
}

int HostDirectoryDrive::Open(const DosPath& path, OpenMode mode, int asDirectory,
                             std::unique_ptr<OpenFile>& out) {
  // A file only read is opened at once by that path: O_NOFOLLOW keeps a link
  // out, and the open file's own look tells a directory. Anything else goes
  // the way of the walk.
  if (std::string joined; mode == OpenMode::kRead && JoinedUpper(path, joined)) {
    int fd = open(joined.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st {};
      if (fstat(fd, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
          close(fd);
          return asDirectory;
        }
        out = std::make_unique<HostFile>(fd, true, usage_, st.st_size, &st);
        return kOk;
      }
      close(fd);
    }
  }
  Node r;
  if (int rc = Walk(path, Want::kLookup, r); rc != 0) return rc;
  if (r.isRoot || S_ISDIR(r.st.st_mode)) return asDirectory;
  if (mode != OpenMode::kRead && ReadOnly(r.st)) return kAccessDenied;
  int fd = open(r.host.c_str(), HostFlags(mode) | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno == ELOOP ? kFileNotFound : OpenErr(errno);
  out = std::make_unique<HostFile>(fd, mode == OpenMode::kRead, usage_, r.st.st_size);
  return kOk;
}

int HostDirectoryDrive::Create(const DosPath& path, OpenMode mode, std::unique_ptr<OpenFile>& out) {
  if (LeafIsDirectory(path)) {
    Node r;
    int rc = Walk(path, Want::kExisting, r);
    return rc != 0 ? rc : kAccessDenied;
  }
  Node parent;
  std::string canon;
  std::string_view given;
  if (int rc = WalkToLeaf(path, parent, canon, given); rc != 0) return rc;
  const struct stat& dirSt = parent.st;
  std::int64_t emptied = -1;  // the size of an existing file the create empties
  // DOS creates no file over a directory or a read-only file, and none in a
  // read-only directory.
  auto allow = [&](const struct stat* existing) {
    emptied = -1;
    if (existing == nullptr) return ReadOnly(dirSt) ? kAccessDenied : kOk;
    if (S_ISDIR(existing->st_mode) || ReadOnly(*existing)) return kAccessDenied;
    if (S_ISREG(existing->st_mode)) emptied = existing->st_size;
    return kOk;
  };
  int fd = -1;
  int rc = cache_.OpenForWrite(parent.parent, canon, given, HostFlags(mode) | O_CREAT | O_TRUNC,
                               allow, fd);
  if (rc != 0) return rc;
  if (usage_) {
    if (emptied > 0) usage_->Resize(emptied, 0);
    OwnChange(parent.parent);
  }
  out = std::make_unique<HostFile>(fd, false, usage_, 0);
  return kOk;
}

int HostDirectoryDrive::Erase(const DosPath& path) {
  Node r;
  if (int rc = Walk(path, Want::kExisting, r); rc != 0) return rc;
  if (r.isRoot || S_ISDIR(r.st.st_mode)) return kAccessDenied;
  if (ReadOnly(r.st) || ReadOnly(r.parent.st)) return kAccessDenied;  // DOS keeps read-only files
  if (int rc = cache_.Remove(r.parent, r.leafHost); rc != 0) return rc;
  if (usage_) {
    if (r.link) usage_->known = false;  // the link went, its target stays
    else if (S_ISREG(r.st.st_mode)) usage_->Resize(r.st.st_size, 0);
    OwnChange(r.parent);
  }
  return kOk;
}

int HostDirectoryDrive::Rename(const DosPath& from, const DosPath& to) {
  Node a;
  if (int rc = Walk(from, Want::kExisting, a); rc != 0) return rc;
  if (a.isRoot) return kAccessDenied;
  if (LeafIsDirectory(to)) {
    Node b;
    int rc = Walk(to, Want::kExisting, b);
    return rc != 0 ? rc : kAccessDenied;
  }
  Node b;
  std::string canon;
  std::string_view given;
  if (int rc = WalkToLeaf(to, b, canon, given); rc != 0) return rc;
  if (ReadOnly(a.parent.st) || ReadOnly(b.st)) return kAccessDenied;
  if (int rc = cache_.Rename(a.parent, a.leafHost, b.parent, canon, given); rc != 0) return rc;
  if (usage_) {
    OwnChange(a.parent);
    OwnChange(b.parent);
    // A directory moved: the walk knows it by its old path.
    if (S_ISDIR(a.st.st_mode)) usage_->known = false;
  }
  return kOk;
}

int HostDirectoryDrive::GetAttr(const DosPath& path, std::uint8_t& attr) {
  Node r;
  if (int rc = Walk(path, Want::kLookup, r); rc != 0) return rc;
  attr = HostAttr(r.host, r.st);
  return kOk;
}

int HostDirectoryDrive::SetAttr(const DosPath& path, std::uint8_t attr) {
  Node r;
  if (int rc = Walk(path, Want::kLookup, r); rc != 0) return rc;
  if (r.isRoot) return kAccessDenied;
  if (attr & (kVolumeId | kDirectory) & ~(S_ISDIR(r.st.st_mode) ? kDirectory : 0))
    return kAccessDenied;
  mode_t mode = r.st.st_mode & 07777;
  mode_t want = (attr & kReadOnly) ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH))
                                   : (mode | S_IWUSR);
  int bits = attr & (kHidden | kSysFile | kArchive);
  int now = ReadDosAttrib(r.host);
  int plain = S_ISDIR(r.st.st_mode) ? 0 : kArchive;  // what no attribute means
  bool same = now < 0 ? bits == plain : (now & (kHidden | kSysFile | kArchive)) == bits;
  int e = 0;
  if (!same) {
    char value[8];
    std::snprintf(value, sizeof value, "0x%02X", bits);
    auto set = [&] {
      return setxattr(r.host.c_str(), kAttrName, value, std::strlen(value), 0) == 0 ? 0 : errno;
    };
    e = set();
    // The host lets an ordinary owner change the attribute of a read-only
    // file only while it is writable: for that moment, and no longer.
    if ((e == EACCES || e == EPERM) && (mode & S_IWUSR) == 0 &&
        chmod(r.host.c_str(), mode | S_IWUSR) == 0) {
      e = set();
      if (chmod(r.host.c_str(), mode) != 0 && e == 0) e = errno;
    }
  }
  if (want != mode && chmod(r.host.c_str(), want) != 0) return ErrnoToDos(errno, kAccessDenied);
  // Without extended attributes only the plain state can be kept.
  if (e != 0) return (e == ENOTSUP || e == EOPNOTSUPP) && bits == plain ? kOk : kAccessDenied;
  return kOk;
}

int HostDirectoryDrive::FindFirst(const DosPath& dir, std::string_view pattern, std::uint8_t mask,
                                  std::unique_ptr<DirSearch>& out) {
  Node r;
  int rc = Walk(dir, Want::kDirectory, r);
  if (rc == kFileNotFound) rc = kPathNotFound;
  if (rc != 0) return rc;
  std::string leaf = UpperDos(pattern);
  for (char c : leaf)
    if (ForbiddenInPattern(static_cast<unsigned char>(c))) return kPathNotFound;
  char pat[11];
  ToFcb(leaf, pat, true);
  auto s = std::make_unique<HostSearch>();
  s->root = root_;
  s->dir = r.host;
  s->mask = mask;
  s->attribs = cache_.Attribs();
  std::vector<DirEntry> all;
  if (!cache_.List(r.host, all)) return kPathNotFound;
  for (DirEntry& e : all)
    if (MatchesFcb(pat, e.dos)) s->entries.push_back(std::move(e));
  out = std::move(s);
  return kOk;
}

int HostDirectoryDrive::ChDir(const DosPath& path) {
  Node r;
  int rc = Walk(path, Want::kExisting, r);
  if (rc == kFileNotFound) rc = kPathNotFound;
  if (rc != 0) return rc;
  if (!S_ISDIR(r.st.st_mode)) return kPathNotFound;
  if (chdir(r.host.c_str()) != 0)
    return ErrnoToDos(errno, kPathNotFound) == kAccessDenied ? kAccessDenied : kPathNotFound;
  cwd_ = r.dirs;
  cwdDos_ = r.dirsDos;
  if (!r.isRoot) {
    cwd_.push_back(r.leafHost);
    cwdDos_.push_back(r.leafDos);
  }
  return kOk;
}

std::string HostDirectoryDrive::CurrentDir() const {
  std::string s;
  for (std::size_t k = 0; k < cwdDos_.size(); ++k) {
    if (k > 0) s += "\\";
    s += cwdDos_[k];
  }
  return s;
}

int HostDirectoryDrive::Locate(const DosPath& path, bool leafMayBeNew, Located& out) {
  out = Located{};
  Node r;
  if (int rc = Walk(path, leafMayBeNew ? Want::kCreate : Want::kExisting, r); rc != 0) return rc;
  out.exists = r.exists;
  out.isRoot = r.isRoot;
  out.isDir = r.exists && S_ISDIR(r.st.st_mode);
  out.isRegular = r.exists && S_ISREG(r.st.st_mode);
  out.host = r.host;
  return kOk;
}

void HostDirectoryDrive::EnterHostDir(const std::vector<std::string>& hostNames) {
  cwd_.clear();
  cwdDos_.clear();
  std::string host = root_;
  for (const std::string& part : hostNames) {
    std::vector<DirEntry> entries;
    std::string dos;
    if (cache_.List(host, entries))
      for (const DirEntry& e : entries)
        if (e.host == part) dos = e.dos;
    if (dos.empty()) dos = UpperDos(FromUtf8(part));
    cwd_.push_back(part);
    cwdDos_.push_back(dos);
    host = JoinHost(host, part);
    realDirs_.insert(host);  // a real path: the start directory is taken by realpath
  }
}

std::string HostDirectoryDrive::HostCwd() const { return HostOf(cwd_, cwd_.size()); }

std::string HostDirectoryDrive::MapEntry() const {
  std::string s = "\"" + root_ + "\"";
  if (capacity_ >= 0) s += " capacity=" + std::to_string(capacity_);
  return s;
}

// before: the directory as the walk saw it just before the change, which
// shows a change by someone else since the last look.
void HostDirectoryDrive::OwnChange(const DirLook& dir) {
  Usage& u = *usage_;
  auto it = u.dirs.find(dir.path);
  if (it == u.dirs.end()) return;
  if (!u.Holds(it->second, dir.st, true)) u.known = false;
  it->second.own = true;
  clock_gettime(CLOCK_REALTIME, &it->second.ownUntil);
}

namespace {
Usage* walking = nullptr;
int CountEntry(const char* path, const struct stat* st, int type, struct FTW*) {
  if (type == FTW_F && S_ISREG(st->st_mode)) walking->bytes += OnDisk(st->st_size);
  if (type == FTW_D) {
    Usage::Seen& d = walking->dirs[path];
    d.dev = st->st_dev;
    d.ino = st->st_ino;
    d.mtime = st->st_mtim;
    d.racy = Recent(st->st_mtim);
  }
  return 0;
}
}  // namespace

// The kept bytes, walked afresh when a directory shows a change the drive did
// not make: moved past the drive's own last change there, or not moved from
// a time that was too recent to tell.
std::int64_t HostDirectoryDrive::UsedBytes() {
  Usage& u = *usage_;
  for (auto it = u.dirs.begin(); u.known && it != u.dirs.end(); ++it) {
    struct stat st {};
    if (stat(it->first.c_str(), &st) != 0 || !u.Holds(it->second, st, false)) u.known = false;
  }
  if (!u.known) {
    u.bytes = 0;
    u.dirs.clear();
    walking = &u;
    nftw(root_.c_str(), CountEntry, 32, FTW_PHYS);
    walking = nullptr;
    u.known = true;
  }
  return u.bytes;
}

std::int64_t HostDirectoryDrive::FreeBytes() {
  struct statvfs vfs {};
  if (statvfs(root_.c_str(), &vfs) != 0) return -1;
  std::int64_t free =
      static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
  if (capacity_ >= 0) {
    std::int64_t left = capacity_ - UsedBytes();
    if (left < 0) left = 0;
    if (left < free) free = left;
  }
  return ClampDosSize(free);
}

std::int64_t HostDirectoryDrive::Capacity() {
  std::int64_t total = -1;
  struct statvfs vfs {};
  if (statvfs(root_.c_str(), &vfs) == 0)
    total = static_cast<std::int64_t>(vfs.f_blocks) * static_cast<std::int64_t>(vfs.f_frsize);
  if (capacity_ >= 0) total = total < 0 ? capacity_ : std::min(total, capacity_);
  return ClampDosSize(total);
}

}  // namespace dos::detail
