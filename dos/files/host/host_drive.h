// Inside the file services: a drive on a host directory.
//
// Host names are shown in upper case; a host name that is no valid 8.3 name
// is shown as its ~N alias (directory_cache.h, beside it). Created files get
// upper-case host names; an existing entry that differs only in case is
// reused. Attributes are the mode and an extended attribute
// (host_attributes.h). The directory itself missing is a drive without a
// diskette (152).
//
// Nothing outside the root is read, written, created or erased through a
// symbolic link: a link whose target lies inside the root is followed (its
// target is opened and changed, never the link's way), one that leaves the
// root or leads nowhere counts as absent, and a create or erase never
// follows a link (O_NOFOLLOW; unlink takes the link itself).
//
// A path is walked one component at a time (host_walk.cpp). capacity=
// limits the free bytes (host_space.h). The parts of the drive: the walk
// (host_walk.cpp), the host calls of the file services (host_drive.cpp),
// open files (host_open_file.h), the directory search (host_search.cpp),
// attributes (host_attributes.h), free bytes (host_space.h), and what is
// known of its directories (directory_cache.h, dir_stamp.h).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dos/files/drive.h"
#include "dos/files/host/directory_cache.h"
#include "dos/files/host/host_space.h"

namespace dos::detail {

class HostDirectoryDrive final : public Drive {
 public:
  // root: absolute, without a trailing "/"; capacity -1 for none.
  HostDirectoryDrive(std::string root, std::int64_t capacity);

  const std::string& Root() const { return root_; }
  // Makes a host directory below the root current (the start directory),
  // given by its host names.
  void EnterHostDir(const std::vector<std::string>& hostNames);

  void OutsideChange() override;
  [[nodiscard]] int Open(const DosPath& path, OpenMode mode, int asDirectory,
                         std::unique_ptr<DriveOpenFile>& out) override;
  [[nodiscard]] int Create(const DosPath& path, OpenMode mode,
                           std::unique_ptr<DriveOpenFile>& out) override;
  [[nodiscard]] int Erase(const DosPath& path) override;
  [[nodiscard]] int Rename(const DosPath& from, const DosPath& to) override;
  [[nodiscard]] int GetAttr(const DosPath& path, std::uint8_t& attr) override;
  [[nodiscard]] int SetAttr(const DosPath& path, std::uint8_t attr) override;
  [[nodiscard]] int FindFirst(const DosPath& dir, std::string_view pattern, std::uint8_t mask,
                              std::unique_ptr<DirSearch>& out) override;
  [[nodiscard]] int ChDir(const DosPath& path) override;
  std::string CurrentDir() const override;
  [[nodiscard]] int Locate(const DosPath& path, bool leafMayBeNew, PathFacts& out) override;
  [[nodiscard]] std::int64_t FreeBytes() override;
  [[nodiscard]] std::int64_t Capacity() override;
  std::string HostCwd() const override;
  std::string MapEntry() const override;
  int Entry(const DosPath& path, FoundEntry& out) override;
  // With capacity= the directory is a diskette kept on the host.
  bool Diskette(MediumFacts& out) override;

 private:
  enum class Want {
    kExisting,   // the whole path must exist
    kCreate,     // the parent must exist; the leaf may be new
    kDirectory,  // the whole path names a directory
    kMove,       // as kExisting, for a rename: a leaf the listing names is not looked at
  };
  // What a walk found.
  struct Node {
    std::vector<std::string> dirs;     // host names of the parent below the root (keepNames)
    std::vector<std::string> dirsDos;  // the same as DOS shows them
    DirState parent;                   // the parent directory
    std::string leafHost;              // "" for the root
    std::string leafDos;
    std::string host;  // full host path
    bool exists = false;
    bool isRoot = false;
    bool link = false;   // the leaf is a link inside the drive; host is its target
    bool looked = true;  // st and link were seen (kMove may leave them out)
    struct stat st {};   // of the leaf, when it exists
  };
  struct Walker;
  // keepNames: the walk fills dirs and dirsDos.
  [[nodiscard]] int Walk(const DosPath& path, Want want, Node& n, bool keepNames = false);
  // The parent of the last component as a directory, and that component.
  [[nodiscard]] int WalkToLeaf(const DosPath& path, Node& parent, std::string& canon,
                               std::string_view& given);
  [[nodiscard]] int RenameAs(const DosPath& from, const DosPath& to, Want how, bool& looked);
  std::string HostOf(const std::vector<std::string>& names, std::size_t upto) const;
  // The joined host path of a path that goes by upper-case names all the way
  // below directories the walk has seen inside the drive.
  [[nodiscard]] bool JoinedUpper(const DosPath& path, std::string& joined) const;
  bool NotReady() const;
  // A directory below the root (a link only where it stays inside).
  [[nodiscard]] bool LookDirectory(const std::string& path, struct stat& st);
  bool Verified(const std::string& dir) const;

  std::string root_;
  std::int64_t capacity_;
  std::vector<std::string> cwd_;     // host names of the current directory below the root
  std::vector<std::string> cwdDos_;  // the same as DOS shows them
  std::string cwdHost_;              // the host path of cwd_
  DirectoryCache cache_;
  std::unordered_set<std::string> realDirs_;  // directories seen inside the drive
  // The directories the walks of a rename looked at: its second walk takes
  // the first one's looks instead of asking the host again.
  std::unordered_map<std::string, struct stat>* opLooks_ = nullptr;
  std::shared_ptr<HostUsage> usage_;  // shared with the open files; null without capacity=
  HostFreeSpace hostFree_;            // on a drive with capacity=
};

}  // namespace dos::detail
