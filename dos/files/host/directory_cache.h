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
//
// With the kernel's reports on (DOS_HOST_WATCH=1, on a file system that
// reports every change: host_watch.h) a listing holds as long as the kernel
// says: the reports of created, erased and moved
// entries, whoever made them, are taken into the listing by name, and the
// clock rules above are not needed. There the cache also keeps looks at
// entries: a file's whole look while its own watch reports no change (a
// write, a change of mode, time, links or extended attributes, through any
// of its names), a directory's (the directory it is, its mode) while no
// report names it; a directory's time is looked at again where it is shown.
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
#include "dos/files/host/host_watch.h"

namespace dos::detail {

// One entry of a host directory as the DOS side sees it.
struct DirEntry {
  std::string host;   // host name (UTF-8)
  std::string dos;    // DOS name in upper case, or its ~N alias (CP437)
  bool gone = false;  // erased since the listing was read: passed over
  bool dir = false;   // known to be a directory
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

// A look at an entry of a watched directory, kept while the kernel reports
// no change to it.
struct KeptLook {
  struct stat st {};
  int attr = -1;         // the extended attribute's byte (ReadDosAttrib), -1 for none
  int wd = -1;           // the file's own watch; -1 for a directory
  bool valid = true;     // nothing reported since the look
  unsigned changes = 0;  // reports of a change so far
};
using KeptLookPtr = std::shared_ptr<KeptLook>;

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

class DirectoryCache final : private HostWatch::Sink {
 public:
  explicit DirectoryCache(std::string root) : root_(std::move(root)) {}
  ~DirectoryCache() override;
  DirectoryCache(const DirectoryCache&) = delete;
  DirectoryCache& operator=(const DirectoryCache&) = delete;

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
  // looked for in every spelling and a fresh listing first. onTheWay: a
  // directory the walk goes through, whose time it does not show.
  [[nodiscard]] bool Find(const DirState& dir, const std::string& canon, std::string_view given,
                          bool mustExist, Hit& hit, bool onTheWay = false);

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

  // Forgets every listing the kernel does not keep up to date: a child
  // program may have changed anything, and within one tick of the host clock
  // a directory's change time need not move.
  void Forget();

  // The look at the entry host of the directory dir (as a search holds it:
  // its path and handle), with the DOS attribute byte: kept where the kernel
  // reports changes, else asked of the host. False when the entry is absent.
  [[nodiscard]] bool LookEntry(const std::string& dir, const DirHandlePtr& handle,
                               const DirEntry& e, struct stat& st, std::string& real,
                               std::uint8_t& attr);
  // The kept look at the file host of dir when it is the file seen as st,
  // for an open file to know that nothing changed; null where none is kept.
  KeptLookPtr KeptFile(const std::string& dir, const std::string& host, const struct stat& st);
  // Takes in what the kernel reported since; false where nothing is watched.
  bool TakeReports();
  // Alive while the cache is: a search asks the cache only then.
  std::weak_ptr<void> Alive() const { return alive_; }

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
    // Entries moved by new ones taken in among them since the listing was
    // read: past a few times its size, reading it again costs less.
    std::size_t moved = 0;
    // Host name -> DOS name of the entries known by an alias; every other
    // entry is found by the DOS name its host name takes by itself.
    std::unordered_map<std::string, std::string> aliased;

    int wd = -1;  // the directory's watch: kept up to date from the reports
    // Looks kept at entries, by host name (watched listings only).
    std::unordered_map<std::string, KeptLookPtr> kept;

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
                              Look how, Hit& hit, bool onTheWay = false);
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
  // The entry host comes into the listing, or leaves it; false when the
  // listing must be read again (an alias may move).
  [[nodiscard]] bool TakeIn(Listing& l, const std::string& host, bool dir = false);
  [[nodiscard]] bool TakeOut(Listing& l, const std::string& host);
  // A look at the entry host of l, kept where it may be; forWalk: a directory
  // on the way, of which the walk needs no time.
  [[nodiscard]] bool LookAt(Listing& l, const DirState& dir, const std::string& host, Hit& hit,
                            bool forWalk);
  // A file's look, taken after its own watch wd was set, kept under host.
  void Keep(Listing& l, const std::string& host, const struct stat& st, int attr, int wd);
  void Watch(const std::string& path, Listing& l);
  void Drop(const std::string& path);
  void DropAll(bool watchedToo);
  void Reported(const HostWatch::Report& r) override;
  void Lost() override;

  std::string root_;
  std::unordered_map<std::string, Listing> listings_;
  std::shared_ptr<HostWatch> watch_;
  bool watchTried_ = false;
  std::unordered_map<int, std::string> dirWatches_;               // watch -> listing
  std::unordered_map<int, std::weak_ptr<KeptLook>> fileWatches_;  // watch -> look
  std::unordered_map<std::uint32_t, KeptLookPtr> moving_;         // the look an entry moved with
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::shared_ptr<AttribMemo> attribs_ = std::make_shared<AttribMemo>();
  // Cleared when a directory's change time lies ahead of our clock: a file
  // system with a clock of its own (a network mount) is then asked after each
  // change again instead of dropping its listings.
  bool ownStampsFit_ = true;
};

}  // namespace dos::detail
