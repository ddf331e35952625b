// Inside the file services: one mapped drive, whatever holds it.
//
// The drive map makes one Drive per drive letter; the kind is chosen per
// line of the map (a host directory is a HostDirectoryDrive, host/host_drive.h;
// a diskette image an ImageDrive, fat12/image_drive.h). Only the layer calls it
// (files, paths, drives, disk space, program start): a DOS path is parsed
// (drive letter, printers, components), its drive picked and asked. A drive answers with DOS
// error codes (errors.h) and uses the name rules of base/names.h, so that names,
// aliases and wildcards behave alike on every kind.
//
// A path reaches a drive as its components below the drive root (absolute)
// or below the drive's current directory, as given ("." and ".." included,
// never above the root; case-insensitive; a component that is no 8.3 name
// can still be an alias). Errors: 3 for a missing or invalid directory
// component or a name that is no 8.3 name, 2 for a missing leaf, 152 when
// the drive holds no medium, 5 where DOS refuses (directory, read-only file
// or directory, existing rename target), 101 for a full medium.
//
// Every operation begins with CheckMedium(): a drive whose medium can be
// swapped behind its back (a diskette image replaced, as a diskette drive's
// change line tells) looks there and starts again when it changed.
// OutsideChange() says that a child program ran and may have changed
// anything on any drive. The used bytes of a drive with a capacity limit are
// kept by the drive itself.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dos::detail {

// A DOS path on one drive: the components as given (CP437).
struct DosPath {
  bool absolute = false;  // from the root, else from the current directory
  std::vector<std::string_view> parts;
};

// An open file of a drive: a byte stream with a position, as a DOS handle.
// Read and Write give 5 for a handle not open that way, 100 or 101 for any
// other failure (a short write is 101).
class DriveOpenFile {
 public:
  virtual ~DriveOpenFile() = default;
  [[nodiscard]] virtual int Read(void* buf, std::size_t n,
                                 std::size_t& got) = 0;                 // got 0 at the end
  [[nodiscard]] virtual int Write(const void* buf, std::size_t n) = 0;  // all of it or an error
  [[nodiscard]] virtual int Seek(std::int64_t offset, int whence,
                                 std::int64_t& pos) = 0;      // SEEK_SET/CUR/END
  [[nodiscard]] virtual int Truncate(std::int64_t size) = 0;  // the position stays
  [[nodiscard]] virtual int Size(std::int64_t& size) = 0;
  [[nodiscard]] virtual int GetTime(std::uint32_t& packed) = 0;  // DOS packed date/time, local time
  [[nodiscard]] virtual int SetTime(std::uint32_t packed) = 0;   // on the medium at once
  [[nodiscard]] virtual int Close() = 0;  // reports a failure the medium shows late
  // The host file behind the handle, for the journal: its path (a handle
  // opened for reading; "" when unknown or none) and a look at it (false
  // for none: a file of a diskette image).
  virtual const std::string& HostPath() const {
    static const std::string none;
    return none;
  }
  virtual bool HostLook(struct stat& st) {
    (void)st;
    return false;
  }
};

// One directory entry as a search finds it.
struct FoundEntry {
  std::string name;  // DOS name in upper case, or its ~N alias
  std::uint8_t attr = 0;
  std::uint32_t time = 0;  // packed DOS date/time
  std::int64_t size = 0;
};

// A running directory search: entries in a stable, sorted order.
class DirSearch {
 public:
  virtual ~DirSearch() = default;
  [[nodiscard]] virtual int Next(FoundEntry& e) = 0;  // 18 when there are no more
};

// What a look at a path found, for program start and tools.
struct PathFacts {
  bool exists = false;
  bool isRoot = false;
  bool isDir = false;
  bool isRegular = false;
  std::string host;  // the host path, where the drive has one
};

enum class OpenMode { kRead, kWrite, kReadWrite };

// What a diskette drive tells of the medium in it, for the delivery journal.
struct MediumFacts {
  const char* kind = "directory";  // "directory", "image" or "device"
  int kilobytes = 0;               // the diskette format (1440 ...), 0 when none is known
  std::string path;                // the host directory, image or device
  std::int64_t inode = -1, dev = -1;
  std::int64_t mediaCount = -1;  // a device's count of media seen, -1 for others
  bool hasSerial = false;        // serial and label from the boot sector
  std::uint32_t serial = 0;
  std::string label;  // CP437
};

class Drive {
 public:
  virtual ~Drive() = default;

  // The medium may have changed: look, and start again if it did. 0 or 152.
  [[nodiscard]] virtual int CheckMedium() { return 0; }
  // A child program ran: nothing remembered of the medium can be trusted.
  virtual void OutsideChange() = 0;
  // The program waits for the operator or starts a child: a drive that
  // holds a device open lets go of it (unless a file is being written).
  virtual void LetGo() {}

  // An existing file. A directory or the root is no file: asDirectory is
  // the answer then (DOS's text files say 2, its untyped files 5).
  [[nodiscard]] virtual int Open(const DosPath& path, OpenMode mode, int asDirectory,
                                 std::unique_ptr<DriveOpenFile>& out) = 0;
  // Creates a file under its upper-case name, or empties an existing one.
  [[nodiscard]] virtual int Create(const DosPath& path, OpenMode mode,
                                   std::unique_ptr<DriveOpenFile>& out) = 0;
  [[nodiscard]] virtual int Erase(const DosPath& path) = 0;
  // Both paths on this drive; 5 when the target exists.
  [[nodiscard]] virtual int Rename(const DosPath& from, const DosPath& to) = 0;
  [[nodiscard]] virtual int GetAttr(const DosPath& path, std::uint8_t& attr) = 0;
  [[nodiscard]] virtual int SetAttr(const DosPath& path, std::uint8_t attr) = 0;
  // Searches the directory dir for pattern (the last component of a DOS
  // search pattern) with the attribute mask as DOS treats it. 3 when dir is
  // no directory or the pattern holds a character DOS forbids there.
  [[nodiscard]] virtual int FindFirst(const DosPath& dir, std::string_view pattern,
                                      std::uint8_t mask, std::unique_ptr<DirSearch>& out) = 0;
  // Makes a directory current.
  [[nodiscard]] virtual int ChDir(const DosPath& path) = 0;
  // The current directory as DOS shows it, below the root ("ZORVA\ZV1").
  virtual std::string CurrentDir() const = 0;
  // leafMayBeNew: a missing leaf is no error (exists false).
  [[nodiscard]] virtual int Locate(const DosPath& path, bool leafMayBeNew, PathFacts& out) = 0;

  // Free bytes (capped at 2^31 - 1), -1 when the medium cannot be asked.
  [[nodiscard]] virtual std::int64_t FreeBytes() = 0;
  // The bytes an empty medium offers (capped at 2^31 - 1), -1 when unknown.
  [[nodiscard]] virtual std::int64_t Capacity() = 0;

  // The entry of one file as a search finds it (its DOS name, attributes,
  // stamp and size), without listing its directory.
  [[nodiscard]] virtual int Entry(const DosPath& path, FoundEntry& out) = 0;

  // A drive that holds diskettes (a directory with capacity=, an image, a
  // device): true, with what it holds now. The journal asks only while
  // journalling.
  virtual bool Diskette(MediumFacts& out) {
    (void)out;
    return false;
  }
  // Every byte of the medium in order (an image or a device): 0, an error,
  // or 1 for a drive whose medium is no single stream of bytes.
  [[nodiscard]] virtual int EachMediumBlock(
      const std::function<void(const void*, std::size_t)>& take) {
    (void)take;
    return 1;
  }

  // The host directory of the current directory, for a child's working
  // directory ("" when the drive has none).
  virtual std::string HostCwd() const = 0;
  // The drive as a line of the drive map, after the drive letter.
  virtual std::string MapEntry() const = 0;
};

}  // namespace dos::detail
