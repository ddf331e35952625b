// A FAT12 file system on a diskette image file: what a DOS diskette drive
// gives, on a host file that can be written to a medium with dd, handed to an
// emulator or archived.
//
// The image is taken by its boot sector. FormatImage makes a fresh, empty
// 1440, 1200, 720 or 360 KB diskette with the standard boot sector and BPB of
// that format. A Volume is bound to its medium (the image's path), not to one
// open file: before every operation it looks whether the medium was replaced
// or changed behind its back and then takes it again, as a diskette drive's
// change line makes DOS do, so nothing of an old diskette is carried over.
//
// A changed diskette and the handles open on the old one: every mount starts
// a new generation, and every open file belongs to the generation it was
// opened in. A handle of an older generation reads and writes nothing (162);
// its close gives 162 if it held data the old diskette had not got yet
// (written data without its FAT and entry), 0 otherwise, and nothing of it
// ever goes onto the new diskette. Forget (another program may have changed
// the image) is put off while a handle of this generation is open.
//
// Mounting checks the whole medium: the boot sector must parse, the image
// must have the size it declares, and every chain must stay in range, end,
// never loop, never be shared and be long enough for its file. A medium that
// fails gives 162 (general failure) to every operation, and nothing is ever
// written to it; a missing image gives 152 (not ready); an image the host
// user may not write (or whose owner write permission is clear) is
// write-protected: everything that would change it gives 150. Each of these
// notes its host cause (dos/base/host_cause.h).
//
// Names are 8.3 components in upper case (CP437); long-name entries, deleted
// entries, "." and ".." and the volume label are passed over, and no long
// name is ever written. Directories list in entry order, as DOS gives them.
// The root holds a fixed number of entries: a create that finds it full gives
// 5, as DOS does; a full subdirectory grows by a cluster.
//
// Writes survive an interrupt: file data go to the image first, then both FAT
// copies, then the directory entry, all by the time the file is closed; what
// frees clusters writes the directory entry first. A kill at any point leaves
// at worst lost clusters. While a file is being written the volume holds an
// exclusive advisory lock (flock) on the image, so a second writer of the
// suite cannot write it at the same time; it gets 5. A writer that takes no
// lock (mtools) is caught instead: before a FAT or directory sector is
// written, and before data go to clusters the medium's FAT does not hold
// yet, the medium must still hold what the engine read there, or the
// operation fails as on a changed diskette, with nothing written.
//
// An entry whose first byte is 0 ends its directory for reading; taking
// that slot makes the next one the end, so that nothing behind the old end
// comes back. A blank inside a name's part belongs to the name.
//
// The parts, each in a file of its own: the on-disk layout (fat_layout.h),
// the boot sector made and parsed (boot_sector.h), the medium (medium.h),
// the FAT (fat_table.h), the directories (directory.h) and the open files
// (open_nodes.h); this file and fat12.cpp hold the volume that joins them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dos::fat12 {

// A standard diskette format.
struct Format {
  int kilobytes;
  std::uint16_t totalSectors;
  std::uint8_t media;
  std::uint8_t sectorsPerCluster;
  std::uint16_t rootEntries;
  std::uint16_t sectorsPerFat;
  std::uint16_t sectorsPerTrack;
  std::uint16_t heads;
};

// The format of a size in KB (1440, 1200, 720, 360), or nullptr.
const Format* FindFormat(int kilobytes);

// Writes a freshly formatted, empty image at path, which must not exist yet
// (it appears whole or not at all). 0, or 5 when path exists or cannot be
// made, 162 when writing fails; a failure notes its step (mkstemp, fchmod,
// write, close, link) and the host's reason as the host cause.
[[nodiscard]] int FormatImage(const std::string& path, const Format& format);
// The bytes of such an image (a diskette drive's device is formatted with
// its first sectors).
std::vector<std::uint8_t> FreshImage(const Format& format);

// One directory entry as the search sees it.
struct Entry {
  std::string name;  // "NAME.EXT", upper case
  std::uint8_t attr = 0;
  std::uint32_t time = 0;  // packed DOS date and time
  std::uint32_t size = 0;
};

// Components below the root, each an 8.3 name; empty = the root.
using Path = std::vector<std::string>;

class Volume;

// A handle on an open file of the volume. Every handle has its own
// position; the handles of one file share its node (size and chain,
// open_nodes.h). Destroying a handle closes it quietly.
class Handle {
 public:
  ~Handle();
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  // Reads up to count bytes at the position; got = bytes read (0 at the end).
  [[nodiscard]] int Read(void* buf, std::uint32_t count, std::uint32_t& got);
  // Writes at the position, as many bytes as fit: written < count on a full
  // diskette, with 0 returned.
  [[nodiscard]] int Write(const void* buf, std::uint32_t count, std::uint32_t& written);
  [[nodiscard]] int Seek(std::uint32_t pos);  // past the end: the gap reads as zeros once written
  std::uint32_t Position() const { return pos_; }
  std::uint32_t Size() const;
  [[nodiscard]] int Truncate();  // ends the file at the position
  std::uint32_t Time() const;
  [[nodiscard]] int SetTime(std::uint32_t packed);  // kept at the close, even after writing
  [[nodiscard]] int Close();

 private:
  friend class Volume;
  friend class OpenNodes;
  struct Node;
  Handle(Volume* v, std::shared_ptr<Node> n, bool writable);
  Volume* volume_;
  std::shared_ptr<Node> node_;
  bool writable_;
  bool writer_ = false;  // this handle holds a share of the lock
  bool closed_ = false;
  std::uint32_t pos_ = 0;
};

class Medium;
class OpenNodes;
struct EntryLocation;

class Volume {
 public:
  // On a diskette image file.
  explicit Volume(std::string imagePath);
  explicit Volume(std::unique_ptr<Medium> medium);
  ~Volume();
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;

  const std::string& ImagePath() const;

  // 0 when the image is there and sound (taken again if it changed), else
  // the error every operation gives now.
  [[nodiscard]] int Ready();
  bool WriteProtected();
  // Another program may have changed the image in any way: take it again at
  // the next operation (unless files are open on it).
  void Forget();

  // The entry of a path; the root is a directory without a name.
  [[nodiscard]] int Stat(const Path& path, Entry& out);
  // The entries of a directory in entry order. 3 when it is none.
  [[nodiscard]] int List(const Path& dir, std::vector<Entry>& out);
  [[nodiscard]] int Open(const Path& path, bool write, std::unique_ptr<Handle>& out);
  // Makes a new file, or empties an existing one; attr is the new file's.
  [[nodiscard]] int Create(const Path& path, std::uint8_t attr, std::unique_ptr<Handle>& out);
  [[nodiscard]] int Erase(const Path& path);
  // Within the volume, across directories too; 5 when the target exists.
  [[nodiscard]] int Rename(const Path& from, const Path& to);
  [[nodiscard]] int SetAttr(const Path& path, std::uint8_t attr);
  [[nodiscard]] int MakeDir(const Path& path);

  [[nodiscard]] std::int64_t FreeBytes();  // free clusters x cluster size; -1 when not ready
  [[nodiscard]] std::int64_t Capacity();   // data clusters x cluster size; -1 when not ready
  std::uint32_t ClusterBytes();            // 0 when not ready
  std::uint32_t Serial();                  // the boot sector's volume serial, 0 when not ready

  // What the boot sector says of the medium, for the delivery journal.
  struct Facts {
    std::uint64_t bytes = 0;
    bool extended = false;  // the extended signature: serial and label are there
    std::uint32_t serial = 0;
    std::string label;  // as recorded, trailing blanks taken off (CP437)
  };
  bool Describe(Facts& out);  // false when not ready
  // Every byte of the medium in order, in blocks: 0, or the error of a read.
  int EachBlock(const std::function<void(const void*, std::size_t)>& take);

 private:
  friend class Handle;
  struct Mounted;  // the geometry, FAT and directories of the medium mounted now

  [[nodiscard]] int Mount();
  [[nodiscard]] int MountedParts(Mounted& m);
  void Unmount();
  [[nodiscard]] int BeginChange();  // ready, writable and locked
  void EndChange();
  [[nodiscard]] int RefuseWrite() const;  // 150, with the host cause

  bool Busy(const EntryLocation& at, std::uint8_t refused);  // such an attribute, or open
  [[nodiscard]] int Empty(const EntryLocation& at, std::uint8_t attr);
  [[nodiscard]] int NewEntry(EntryLocation& at, const std::string& name, std::uint8_t attr);
  [[nodiscard]] int MoveEntry(const EntryLocation& from, EntryLocation& to,
                              const std::string& name);
  [[nodiscard]] int MakeDirAt(EntryLocation& at, const std::string& name);

  [[nodiscard]] int FileRead(Handle& f, void* buf, std::uint32_t count, std::uint32_t& got);
  [[nodiscard]] int FileWrite(Handle& f, const void* buf, std::uint32_t count,
                              std::uint32_t& written);
  void Grow(Handle::Node& n, std::uint64_t& end);
  void Shrink(Handle::Node& n, std::size_t keep);
  [[nodiscard]] int FillGap(Handle::Node& n, std::uint32_t from, std::uint32_t to);
  [[nodiscard]] int FileTruncate(Handle& f);
  [[nodiscard]] int FileSetTime(Handle& f, std::uint32_t packed);
  [[nodiscard]] int FileClose(Handle& f);
  [[nodiscard]] int FileFlush(Handle::Node& n);
  [[nodiscard]] int TakeLock(Handle& f);
  [[nodiscard]] int OpenNode(const EntryLocation& at, std::shared_ptr<Handle::Node>& out);

  std::unique_ptr<Medium> medium_;
  std::unique_ptr<Mounted> mounted_;  // none when not mounted
  std::unique_ptr<OpenNodes> files_;
  int failure_ = 0;  // the error of a medium that did not mount
  int lockCount_ = 0;
};

}  // namespace dos::fat12
