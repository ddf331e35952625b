// The host calls of the file services on a host directory drive: open,
// create, erase, rename, attributes, the current directory.

#include "dos/files/host/host_drive.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "dos/base/host_cause.h"
#include "dos/base/names.h"
#include "dos/errors.h"
#include "dos/files/host/host_attributes.h"
#include "dos/files/host/host_open_file.h"
#include "dos/text.h"

namespace dos::detail {

namespace {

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

// Opens path for reading, or -1 where a link is on the way or the host
// cannot tell (openat2 missing).
int OpenWithoutLinks(const std::string& path) {
  struct open_how how {};
  how.flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
}

}  // namespace

HostDirectoryDrive::HostDirectoryDrive(std::string root, std::int64_t capacity)
    : root_(std::move(root)), capacity_(capacity), cwdHost_(root_), cache_(root_) {
  if (capacity_ >= 0) usage_ = std::make_shared<HostUsage>();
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
  hostFree_.Forget();
}

int HostDirectoryDrive::Open(const DosPath& path, OpenMode mode, int asDirectory,
                             std::unique_ptr<DriveOpenFile>& out) {
  // A file only read is opened at once by that path where the host takes
  // no link on the way (a link anywhere goes the way of the walk, which
  // follows links inside the drive only), and the open file's own look tells
  // a directory. Anything else goes the way of the walk.
  if (std::string joined; mode == OpenMode::kRead && JoinedUpper(path, joined)) {
    int fd = OpenWithoutLinks(joined);
    if (fd >= 0) {
      struct stat st {};
      if (fstat(fd, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
          close(fd);
          return asDirectory;
        }
        auto f = std::make_unique<HostOpenFile>(fd, true, usage_, st.st_size, &st);
        std::size_t slash = joined.rfind('/');
        if (KeptLookPtr k = cache_.KeptFile(joined.substr(0, slash), joined.substr(slash + 1), st))
          f->KnowEnd(&cache_, cache_.Alive(), std::move(k));
        f->SetHostPath(std::move(joined));
        out = std::move(f);
        return kOk;
      }
      close(fd);
    }
  }
  Node r;
  if (int rc = Walk(path, Want::kExisting, r); rc != 0) return rc;
  if (r.isRoot || S_ISDIR(r.st.st_mode)) return asDirectory;
  if (mode != OpenMode::kRead && ReadOnly(r.st)) return kAccessDenied;
  int fd = open(r.host.c_str(), HostFlags(mode) | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0 && errno == ELOOP) return kFileNotFound;
  if (fd < 0) {
    int e = errno;
    NoteHostError("open", "", r.host, e);
    return OpenErr(e);
  }
  auto f = std::make_unique<HostOpenFile>(fd, mode == OpenMode::kRead, usage_, r.st.st_size);
  f->SetHostPath(std::move(r.host));
  out = std::move(f);
  return kOk;
}

int HostDirectoryDrive::Create(const DosPath& path, OpenMode mode,
                               std::unique_ptr<DriveOpenFile>& out) {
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
    usage_->OwnChange(parent.parent);
  }
  NoteHostWrite(1);  // a new or emptied file takes a block of its own
  out = std::make_unique<HostOpenFile>(fd, false, usage_, 0);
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
    usage_->OwnChange(r.parent);
  }
  return kOk;
}

// The source is first taken as the directory's listing names it, without a
// look of its own. A rename that fails then, which a name gone behind the
// listing's back would make, is made again with the source looked at, so
// that it fails or succeeds as that look decides; a failed rename changed
// nothing.
int HostDirectoryDrive::Rename(const DosPath& from, const DosPath& to) {
  bool looked = true;
  std::unordered_map<std::string, struct stat> looks;
  opLooks_ = &looks;
  int rc = RenameAs(from, to, Want::kMove, looked);
  if (rc != kOk && !looked) {
    looks.clear();
    rc = RenameAs(from, to, Want::kExisting, looked);
  }
  opLooks_ = nullptr;
  return rc;
}

int HostDirectoryDrive::RenameAs(const DosPath& from, const DosPath& to, Want how, bool& looked) {
  Node a;
  if (int rc = Walk(from, how, a); rc != 0) return rc;
  looked = a.looked;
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
    usage_->OwnChange(a.parent);
    usage_->OwnChange(b.parent);
    // A directory moved: the walk knows it by its old path.
    if (S_ISDIR(a.st.st_mode)) usage_->known = false;
  }
  return kOk;
}

int HostDirectoryDrive::GetAttr(const DosPath& path, std::uint8_t& attr) {
  Node r;
  if (int rc = Walk(path, Want::kExisting, r); rc != 0) return rc;
  attr = HostAttr(r.host, r.st);
  return kOk;
}

int HostDirectoryDrive::SetAttr(const DosPath& path, std::uint8_t attr) {
  Node r;
  if (int rc = Walk(path, Want::kExisting, r); rc != 0) return rc;
  if (r.isRoot) return kAccessDenied;
  return SetHostAttr(r.host, r.st, attr);
}

int HostDirectoryDrive::ChDir(const DosPath& path) {
  Node r;
  int rc = Walk(path, Want::kExisting, r, true);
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
  cwdHost_ = HostOf(cwd_, cwd_.size());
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

int HostDirectoryDrive::Locate(const DosPath& path, bool leafMayBeNew, PathFacts& out) {
  out = PathFacts{};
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
    std::string dos;
    if (Entries entries = cache_.List(host))
      for (const DirEntry& e : *entries)
        if (!e.gone && e.host == part) dos = e.dos;
    if (dos.empty()) dos = UpperDos(FromUtf8(part));
    cwd_.push_back(part);
    cwdDos_.push_back(dos);
    host = JoinHost(host, part);
    realDirs_.insert(host);  // a real path: the start directory is taken by realpath
  }
  cwdHost_ = host;
}

std::string HostDirectoryDrive::HostCwd() const { return cwdHost_; }

std::string HostDirectoryDrive::MapEntry() const {
  std::string s = "\"" + root_ + "\"";
  if (capacity_ >= 0) s += " capacity=" + std::to_string(capacity_);
  return s;
}

int HostDirectoryDrive::Entry(const DosPath& path, FoundEntry& out) {
  Node r;
  if (int rc = Walk(path, Want::kExisting, r); rc != 0) return rc;
  if (r.isRoot) return kFileNotFound;
  out.name = r.leafDos;
  out.attr = HostAttr(r.host, r.st);
  out.time = PackHostTime(r.st.st_mtim.tv_sec);
  out.size = S_ISDIR(r.st.st_mode) ? 0 : r.st.st_size;
  return kOk;
}

bool HostDirectoryDrive::Diskette(MediumFacts& out) {
  if (capacity_ < 0) return false;
  out = MediumFacts{};
  out.kind = "directory";
  out.path = root_;
  // The capacities of the diskette formats, as DOS counts their free bytes.
  static constexpr std::int64_t kFormats[][2] = {
      {1457664, 1440}, {1213952, 1200}, {730112, 720}, {362496, 360}};
  for (const auto& f : kFormats)
    if (capacity_ == f[0]) out.kilobytes = static_cast<int>(f[1]);
  struct stat st {};
  if (stat(root_.c_str(), &st) == 0) {
    out.inode = static_cast<std::int64_t>(st.st_ino);
    out.dev = static_cast<std::int64_t>(st.st_dev);
  }
  return true;
}

}  // namespace dos::detail
