// Inside the host-directory drive: what is known of its host directories.
//
// The cache is the only owner of directory listings, the DOS names and ~N
// aliases of host names, and the rules for changes made behind its back.
// A listing is kept per directory and holds while the directory's change
// time does; a listing taken within a tick of the host clock of a change may
// miss a change by someone else in the same tick, so names are then looked
// for directly before they count as missing. The host calls that change a
// directory (create, erase, rename) go through the cache, which takes its
// own changes into the listing instead of reading the directory again.
//
// Symbolic links are followed only where they stay inside the drive root; a
// link that leaves it, or leads nowhere, is an absent name.
//
// With each listing the cache keeps its directory open. The calls on the
// directory's entries (looks, creates, erases, renames, reading the listing
// again) go relative to that descriptor while a look at the directory's path
// in the same call shows the same device and inode, so that the host walks
// no path again and a directory moved or replaced behind the drive's back is
// met by its path, as before.
//
// Aliases are numbered per directory in the order the files came into
// being (birth time), so that a new file does not move the alias of an older
// one; an upper-case name wins over its other spellings.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dos/base/host_io.h"
#include "dos/files/host/dir_stamp.h"
#include "dos/files/host/host_attributes.h"

namespace dos::detail {

// One entry of a host directory as the DOS side sees it.
struct DirEntry {
  std::string host;   // host name (UTF-8)
  std::string dos;    // DOS name in upper case, or its ~N alias (CP437)
  bool gone = false;  // erased since the listing was read: passed over
};

// The entries of a host directory, sorted by DOS name; those gone are
// passed over.
using EntryList = std::vector<DirEntry>;
using Entries = std::shared_ptr<const EntryList>;

// A host directory as a walk last saw it.
struct DirState {
  std::string path;
  struct stat st {};
};

// An open host directory, shared by a listing and the searches that go by it.
class DirHandle {
 public:
  DirHandle(int fd, const struct stat& st) : fd_(fd), dev_(st.st_dev), ino_(st.st_ino) {}
  ~DirHandle();
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  int fd() const { return fd_; }
  // Whether a look at a path found this directory.
  bool Is(const struct stat& st) const { return st.st_dev == dev_ && st.st_ino == ino_; }

 private:
  int fd_;
  dev_t dev_;
  ino_t ino_;
};
using DirHandlePtr = std::shared_ptr<const DirHandle>;

// An entry of a host directory for a call: relative to the directory's
// handle when there is one, else by its whole path.
struct EntryAt {
  EntryAt(DirHandlePtr handle, const std::string& dir, std::string_view name)
      : keep(std::move(handle)),
        fd(keep ? keep->fd() : AT_FDCWD),
        whole(name.empty() ? dir : JoinHost(dir, name)),
        path(keep ? std::string(name) : whole) {}
  DirHandlePtr keep;
  int fd;
  std::string whole;  // the whole path
  std::string path;   // relative to fd
};

// Looks at an entry below root without leaving it: a symbolic link counts
// only when its target lies inside root (st is then the target's, real its
// path), else the name is absent (false, errno ENOENT). real is "" for a
// name that is no link.
[[nodiscard]] bool LookInside(const std::string& root, const EntryAt& at, struct stat& st,
                              std::string& real);
[[nodiscard]] bool LookInside(const std::string& root, const std::string& path, struct stat& st,
                              std::string& real);

class DirectoryCache {
 public:
  explicit DirectoryCache(std::string root) : root_(std::move(root)) {}

  // An entry found: its host name, its stat, and the target path of a link
  // (LookInside).
  struct Hit {
    std::string host;
    struct stat st {};
    std::string real;
    bool looked = true;  // st and real were seen
  };

  // The host name of canon as the listing of dir names it, without a look at
  // the entry (st and real unset); false when the listing does not name it.
  [[nodiscard]] bool Named(const DirState& dir, const std::string& canon, Hit& hit);

  // Finds the entry canon (a valid 8.3 name in upper case; given: as typed)
  // in dir. mustExist: a name missed in a listing that may be behind is
  // looked for in every spelling and a fresh listing first.
  [[nodiscard]] bool Find(const DirState& dir, const std::string& canon, std::string_view given,
                          bool mustExist, Hit& hit);

  // Opens the entry canon of dir with flags (O_TRUNC among them; O_CREAT
  // and O_EXCL are the cache's to add), under its upper-case name when it
  // is new. allow(existing stat, or
  // nullptr for a new file) gives the DOS refusal (5) before the host is
  // asked. Never through a symbolic link: a name that is one is refused (5).
  // 0 or a DOS error code; fd the open file.
  [[nodiscard]] int OpenForWrite(const DirState& dir, const std::string& canon,
                                 std::string_view given, int flags,
                                 const std::function<int(const struct stat*)>& allow, int& fd);
  // Removes the entry host of dir.
  [[nodiscard]] int Remove(const DirState& dir, const std::string& host);
  // Moves the entry fromHost of fromDir to the new name canon in toDir
  // (upper case); 5 when that name exists in any spelling.
  [[nodiscard]] int Rename(const DirState& fromDir, const std::string& fromHost,
                           const DirState& toDir, const std::string& canon, std::string_view given);

  // The listing of a directory, sorted by DOS name, read again where it may
  // be behind; null when the directory cannot be read (errno set). It stays
  // as it was for whoever holds it: the cache's own changes go into a copy.
  [[nodiscard]] Entries List(const std::string& dir);
  // The same for a directory this call has just looked at.
  [[nodiscard]] Entries List(const DirState& dir);
  // The kept handle of a directory this call has just looked at, if any.
  DirHandlePtr Handle(const DirState& dir) const;

  // Forgets every listing: a child program may have changed anything, and
  // within one tick of the host clock a directory's change time need not move.
  void Forget();

  // The remembered DOS attributes of files, shared with running searches.
  const std::shared_ptr<AttribMemo>& Attribs() const { return attribs_; }

 private:
  struct Listing {
    // A racy listing is read again before a search relies on it. A change of
    // our own is taken into the listing, and the look at the directory soon
    // after takes its change time as ours, which saves a stat after every
    // create, rename and erase.
    DirStamp stamp;
    DirHandlePtr handle;
    int aliases = 0;  // entries known by a ~N alias
    // Sorted by DOS name, shared with the searches that go by it: changed in
    // place only while no search holds it.
    // An erased entry stays in place as gone, so that an erase moves no
    // other entry, until gone ones are half of them.
    std::shared_ptr<EntryList> entries = std::make_shared<EntryList>();
    std::size_t gone = 0;
    // Host name -> DOS name of the entries known by an alias; every other
    // entry is found by the DOS name its host name takes by itself.
    std::unordered_map<std::string, std::string> aliased;

    const std::string* HostOf(const std::string& dos) const;
    // The DOS name of the entry of the host name host, whose own DOS name
    // (OwnName) is own; nullptr when the listing holds none.
    const std::string* DosOf(const std::string& host, const std::string& own) const;
    EntryList& Own();  // the entries, to be changed
  };

  enum class Look {
    kMustExist,           // missed only after every spelling and a fresh listing
    kMayBeNew,            // about to be created: the usual case, not worth that
    kForExclusiveCreate,  // the host tells of an upper-case file at the create
  };
  enum class Answer { kFound, kAbsent, kUnsure };  // unsure: only for an exclusive create
  [[nodiscard]] Answer Lookup(const DirState& dir, const std::string& canon, std::string_view given,
                              Look how, Hit& hit);
  [[nodiscard]] bool Holds(Listing& l, const struct timespec& seen);
  [[nodiscard]] bool AfterOwnChange(Listing& l, const std::string& dir);
  void ReadListing(const DirState& dir, Listing& l);
  EntryAt At(const DirState& dir, const std::string& name) const {
    return EntryAt(Handle(dir), dir.path, name);
  }
  Listing* Current(const DirState& dir);
  Listing* Get(const DirState& look, bool fresh);
  void NoteCreated(const DirState& dir, const std::string& host);
  void NoteRemoved(const DirState& dir, const std::string& host);
  void NoteRenamed(const DirState& dir, const std::string& from, const std::string& to);

  std::string root_;
  std::unordered_map<std::string, Listing> listings_;
  std::shared_ptr<AttribMemo> attribs_ = std::make_shared<AttribMemo>();
  // Cleared when a directory's change time lies ahead of our clock: a file
  // system with a clock of its own (a network mount) is then asked after each
  // change again instead of dropping its listings.
  bool ownStampsFit_ = true;
};

}  // namespace dos::detail
