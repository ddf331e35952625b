// Inside the file services: the drive table, DOS names and the resolution of
// a DOS path to a host path.
//
// Resolution walks the path one component at a time. A component is looked up
// directly first (as given, upper case, lower case), so that a big directory
// is not read for a name that exists in one of those spellings; only then is
// the directory listed (cached per directory, invalidated by its change time)
// for a case-insensitive match or a ~N alias.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dos::detail {

struct Drive {
  bool mapped = false;
  std::string root;              // host directory, absolute, no trailing "/"
  std::int64_t capacity = -1;    // capacity= in bytes, -1 = none
  std::vector<std::string> cwd;     // host names of the current directory below root
  std::vector<std::string> cwdDos;  // the same as DOS shows them
};

enum class PrinterKind { kNone, kFile, kDirectory, kDevice, kCommand };

struct PrinterConfig {
  PrinterKind kind = PrinterKind::kNone;
  std::string target;  // the path, or the command line without the "|"
  double timeout = 1.0;
};

// Drives 1..26 (index 0 unused), printers 1..2 (index 0 unused).
Drive& DriveAt(int number);
PrinterConfig& PrinterAt(int number);
int& CurrentDriveNumber();
// The map file in use ("" when C: is the start directory without a map).
const std::string& MapFileInUse();

// A DOS component as a valid 8.3 name in upper case, or "" when it is none
// (forbidden character, too long, more than one dot).
std::string Canonical83(std::string_view component);
std::string UpperDos(std::string_view s);
std::string LowerDos(std::string_view s);

// One entry of a host directory as the DOS side sees it.
struct DirEntry {
  std::string host;  // host name (UTF-8)
  std::string dos;   // DOS name in upper case, or its ~N alias (CP437)
};

// The listing of a host directory: entries sorted by DOS name. Cached.
// Returns false when the directory cannot be read (errno set).
bool ListDirectory(const std::string& hostDir, std::vector<DirEntry>& out);
// Records a file this process created or removed in a cached listing, so that
// creating many files in one directory does not re-read it each time.
// before is the directory's change time just before the change: a listing
// that was not current then is dropped instead.
void NoteCreated(const std::string& hostDir, const std::string& hostName,
                 const struct timespec& before);
void NoteRemoved(const std::string& hostDir, const std::string& hostName,
                 const struct timespec& before);

// Drops every cached listing: a child program may have changed anything, and
// within one tick of the host clock a directory's change time need not move.
void ForgetListings();

enum class Want {
  kExisting,   // the whole path must exist
  kLookup,     // as kExisting, for a caller that changes nothing in the
               // parent: parentSt may be left empty
  kCreate,     // the parent must exist; the leaf may be new
  kCreateChecked,  // as kCreate, for a caller that creates the leaf exclusively
                   // (O_EXCL, RENAME_NOREPLACE) and calls ConfirmLeaf when that
                   // fails: a new leaf may then be reported unsure
  kParent,     // only the parent is resolved; the leaf is returned as given (patterns)
};

struct Resolved {
  int drive = 0;                 // 1 = A
  int printer = 0;               // 1 or 2 when the leaf names LPT1 / LPT2
  std::vector<std::string> dirs; // host names of the parent below the drive root
  std::vector<std::string> dirsDos;  // the same as DOS shows them
  std::string parentHost;        // host path of the parent directory
  std::string leafHost;          // host name of the leaf ("" for the root)
  std::string leafDos;           // DOS name of the leaf as shown (upper case)
  std::string host;              // full host path
  bool exists = false;
  // kCreateChecked: reported new from a listing that may miss a file of the
  // upper-case name made by someone else within the last tick.
  bool unsure = false;
  bool isRoot = false;
  struct stat st {};        // of the leaf, when it exists
  struct stat parentSt {};  // of the parent directory
};

// Resolves a DOS path (CP437). Returns 0 or a DOS error code: 3 for a missing
// or invalid directory component, a forbidden character, a name too long or
// an unmapped drive, 2 for a missing leaf (kExisting), 152 when the drive's
// directory is absent (no diskette).
int Resolve(std::string_view dosPath, Want want, Resolved& r);

// Settles an unsure leaf with a look at it: exists and st as kCreate gives.
void ConfirmLeaf(Resolved& r);

// DOS error code for a host errno.
int ErrnoToDos(int err, int fallback);

// The current directory of a drive as DOS shows it ("C:\ZORVA").
std::string DosCwd(int drive);
std::string HostCwd(int drive);

}  // namespace dos::detail
