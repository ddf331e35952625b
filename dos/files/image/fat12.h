// A FAT12 file system on a diskette image file: what a DOS diskette drive
// gives, on a host file that can be written to a medium with dd, handed to an
// emulator or archived.
//
// The image is taken by its boot sector. FormatImage makes a fresh, empty
// 1440, 1200, 720 or 360 KB diskette with the standard boot sector and BPB of
// that format. A Volume is bound to the image's path, not to one open file:
// before every operation it looks whether the image was replaced or changed
// behind its back (inode, size, change times, the boot sector) and then takes
// it afresh, as a diskette drive's change line makes DOS do, so nothing of an
// old diskette is carried over; handles opened on the old one fail.
//
// Mounting checks the whole medium: the boot sector must parse, the image
// must have the size it declares, and every chain must stay in range, end,
// never loop, never be shared and be long enough for its file. A medium that
// fails gives 162 (general failure) to every operation, and nothing is ever
// written to it; a missing image gives 152 (not ready); an image the host
// user may not write (or whose owner write permission is clear) is
// write-protected: everything that would change it gives 150.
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
// exclusive advisory lock (flock) on the image, so a second writer (another
// program, or mtools) cannot write it at the same time; it gets 5.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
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
// made, 162 when writing fails.
int FormatImage(const std::string& path, const Format& format);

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

// An open file. Every handle has its own position; handles of the same file
// share its size and chain. Destroying a handle closes it quietly.
class File {
 public:
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads up to count bytes at the position; got = bytes read (0 at the end).
  int Read(void* buf, std::uint32_t count, std::uint32_t& got);
  // Writes at the position, as many bytes as fit: written < count on a full
  // diskette, with 0 returned.
  int Write(const void* buf, std::uint32_t count, std::uint32_t& written);
  int Seek(std::uint32_t pos);  // past the end: the gap reads as zeros once written
  std::uint32_t Position() const { return pos_; }
  std::uint32_t Size() const;
  int Truncate();  // ends the file at the position
  std::uint32_t Time() const;
  int SetTime(std::uint32_t packed);  // kept at the close, even after writing
  int Close();

 private:
  friend class Volume;
  struct Node;
  File(Volume* v, std::shared_ptr<Node> n, bool writable);
  Volume* volume_;
  std::shared_ptr<Node> node_;
  bool writable_;
  bool writer_ = false;  // this handle holds a share of the lock
  bool closed_ = false;
  std::uint32_t pos_ = 0;
};

class Volume {
 public:
  explicit Volume(std::string imagePath);
  ~Volume();
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;

  const std::string& ImagePath() const { return path_; }

  // 0 when the image is there and sound (taken afresh if it changed), else
  // the error every operation gives now.
  int Ready();
  bool WriteProtected();
  // Another program may have changed the image in any way: take it afresh at
  // the next operation (unless files are open on it).
  void Forget();

  // The entry of a path; the root is a directory without a name.
  int Stat(const Path& path, Entry& out);
  // The entries of a directory in entry order. 3 when it is none.
  int List(const Path& dir, std::vector<Entry>& out);
  int Open(const Path& path, bool write, std::unique_ptr<File>& out);
  // Makes a new file, or empties an existing one; attr is the new file's.
  int Create(const Path& path, std::uint8_t attr, std::unique_ptr<File>& out);
  int Erase(const Path& path);
  // Within the volume, across directories too; 5 when the target exists.
  int Rename(const Path& from, const Path& to);
  int SetAttr(const Path& path, std::uint8_t attr);
  int MakeDir(const Path& path);

  std::int64_t FreeBytes();      // free clusters x cluster size; -1 when not ready
  std::int64_t Capacity();       // data clusters x cluster size; -1 when not ready
  std::uint32_t ClusterBytes();  // 0 when not ready
  std::uint32_t Serial();        // the boot sector's volume serial, 0 when not ready

 private:
  friend class File;
  struct Dir;
  struct Slot {
    std::uint16_t dir = 0;  // first cluster of the directory, 0 = root
    std::uint32_t index = 0;
  };

  int Mount();
  void Unmount();
  int BeginChange();  // ready, writable and locked
  void EndChange();
  int LoadDir(std::uint16_t first, Dir*& out);
  int Walk(const Path& dirs, std::size_t count, std::uint16_t& cluster);
  int Find(const Path& path, std::uint16_t& dirCluster, Dir*& dir, int& index);
  int FreeSlot(Dir& d, int& index);
  std::uint8_t* EntryAt(Dir& d, int index);
  int WriteEntry(Dir& d, int index);
  int FlushFat();
  int ReleaseChain(std::uint16_t first, std::uint32_t keep);
  int Allocate(std::uint32_t count, std::uint16_t after, std::vector<std::uint16_t>& got);
  std::uint16_t FatGet(std::uint16_t c) const;
  void FatSet(std::uint16_t c, std::uint16_t v);
  int ChainOf(std::uint16_t first, std::vector<std::uint16_t>& out) const;
  std::int64_t ClusterOffset(std::uint16_t c) const;
  int PWrite(const void* buf, std::size_t n, std::int64_t off);
  int PRead(void* buf, std::size_t n, std::int64_t off);
  int Validate();

  int FileRead(File& f, void* buf, std::uint32_t count, std::uint32_t& got);
  int FileWrite(File& f, const void* buf, std::uint32_t count, std::uint32_t& written);
  int FileTruncate(File& f);
  int FileSetTime(File& f, std::uint32_t packed);
  int FileClose(File& f);
  int FileFlush(File::Node& n);
  int TakeLock(File& f);
  int OpenNode(Slot slot, Dir& d, int index, std::shared_ptr<File::Node>& out);
  std::shared_ptr<File::Node> OpenAt(std::uint16_t dir, std::uint32_t index);

  std::string path_;
  int fd_ = -1;
  bool mounted_ = false;
  int failure_ = 0;  // the error of a medium that did not mount
  bool readOnly_ = false;
  bool ownWrite_ = false;  // the image changed by our hand since seen_
  struct stat seen_ {};    // the image as last seen (after our own writes)
  unsigned generation_ = 0;
  int lockCount_ = 0;
  bool locked_ = false;
  bool lockFresh_ = false;  // locked, and not looked at since

  // From the boot sector.
  std::uint8_t head_[64] = {};
  std::uint32_t serial_ = 0;
  std::uint32_t clusterBytes_ = 512;
  std::uint16_t sectorsPerFat_ = 0;
  std::uint8_t fatCount_ = 2;
  std::int64_t fatOffset_ = 0, rootOffset_ = 0, dataOffset_ = 0;
  std::uint16_t rootEntries_ = 0;
  std::uint16_t clusters_ = 0;  // data clusters, numbered 2 .. clusters_ + 1

  std::vector<std::uint8_t> fat_;  // the first FAT copy
  std::vector<bool> fatDirty_;     // per FAT sector
  std::uint32_t freeClusters_ = 0;
  std::uint16_t nextFree_ = 2;
  std::map<std::uint16_t, std::unique_ptr<Dir>> dirs_;
  std::map<std::uint64_t, std::weak_ptr<File::Node>> open_;  // by slot, this generation
  std::vector<std::weak_ptr<File::Node>> handedOut_;         // every live node, any generation
};

}  // namespace dos::fat12
