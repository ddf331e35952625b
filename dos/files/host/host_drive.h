// Inside the file services: a drive on a host directory.
//
// Host names are shown in upper case; a host name that is no valid 8.3 name
// is shown as its ~N alias (directory_cache.h, beside it). Created files get
// upper-case host names; an existing entry that differs only in case is
// reused. Read-only is the owner's write permission, for every user;
// hidden, system and archive live in the extended attribute user.DOSATTRIB
// ("0x22" as text, as Samba keeps it); without one a file has archive set.
// The directory itself missing is a drive without a diskette (152).
//
// Nothing outside the root is read, written, created or erased through a
// symbolic link: a link whose target lies inside the root is followed (its
// target is opened and changed, never the link's way), one that leaves the
// root or leads nowhere counts as absent, and a create or erase never
// follows a link (O_NOFOLLOW; unlink takes the link itself).
//
// A path is walked one component at a time. A component is looked up
// directly first (as given, upper case, lower case), so that a big directory
// is not read for a name that exists in one of those spellings; only then is
// the directory listed for a case-insensitive match or a ~N alias. Paths
// that go by upper-case names all the way down are found with one look at
// the joined path.
//
// capacity= limits the free bytes to the capacity less the bytes of the files
// on the drive, each rounded up to 512 bytes. Those bytes are counted once by
// a walk of the drive and then kept by the drive's own creates, writes,
// truncates, erases and renames; the drive is walked again when a change
// shows that the drive did not make itself (a directory's change time moved
// past the drive's own last change there: a swapped diskette, another
// program), after a child program ran, and after a failed write.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "dos/files/drive.h"
#include "dos/files/host/directory_cache.h"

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
  int Open(const DosPath& path, OpenMode mode, int asDirectory,
           std::unique_ptr<OpenFile>& out) override;
  int Create(const DosPath& path, OpenMode mode, std::unique_ptr<OpenFile>& out) override;
  int Erase(const DosPath& path) override;
  int Rename(const DosPath& from, const DosPath& to) override;
  int GetAttr(const DosPath& path, std::uint8_t& attr) override;
  int SetAttr(const DosPath& path, std::uint8_t attr) override;
  int FindFirst(const DosPath& dir, std::string_view pattern, std::uint8_t mask,
                std::unique_ptr<DirSearch>& out) override;
  int ChDir(const DosPath& path) override;
  std::string CurrentDir() const override;
  int Locate(const DosPath& path, bool leafMayBeNew, Located& out) override;
  std::int64_t FreeBytes() override;
  std::int64_t Capacity() override;
  std::string HostCwd() const override;
  std::string MapEntry() const override;

 private:
  enum class Want {
    kExisting,   // the whole path must exist
    kLookup,     // as kExisting, for a caller that changes nothing in the parent
    kCreate,     // the parent must exist; the leaf may be new
    kDirectory,  // the whole path names a directory
  };
  // What a walk found.
  struct Node {
    std::vector<std::string> dirs;     // host names of the parent below the root
    std::vector<std::string> dirsDos;  // the same as DOS shows them
    DirLook parent;                    // the parent directory (st unset for kLookup)
    std::string leafHost;              // "" for the root
    std::string leafDos;
    std::string host;  // full host path
    bool exists = false;
    bool isRoot = false;
    bool link = false;  // the leaf is a link inside the drive; host is its target
    struct stat st {};  // of the leaf, when it exists
  };
  int Walk(const DosPath& path, Want want, Node& n);
  // The parent of the last component as a directory, and that component.
  int WalkToLeaf(const DosPath& path, Node& parent, std::string& canon, std::string_view& given);
  std::string HostOf(const std::vector<std::string>& names, std::size_t upto) const;
  bool JoinedUpper(const DosPath& path, std::string& joined) const;
  bool NotReady() const;
  bool Verified(const std::string& dir) const;
  // The drive has changed the directory dir itself.
  void OwnChange(const DirLook& before);
  std::int64_t UsedBytes();

 public:
  struct Usage;  // the kept bytes of a capacity drive

 private:
  std::string root_;
  std::int64_t capacity_;
  std::vector<std::string> cwd_;     // host names of the current directory below the root
  std::vector<std::string> cwdDos_;  // the same as DOS shows them
  DirectoryCache cache_;
  std::unordered_set<std::string> realDirs_;  // directories seen inside the drive
  std::shared_ptr<Usage> usage_;              // shared with the open files; null without capacity=
};

}  // namespace dos::detail
