// Inside the file services: what the delivery journal (base/journal.h) learns
// of the diskette drives.
//
// A diskette drive is one whose Drive says so (Diskette: a directory with
// capacity=, an image, a device). Its medium is noted ("medium") before the
// first file written or erased on it, and again when another one is found
// there; the one left gets "medium_end" with the hash of its whole image or
// device, taken when the program last let go of it (a wait for the operator,
// a child start) or at the program's end. Each file closed after being
// written gets "file": its entry as it ends up on the medium (after a stamp
// set before the close), the SHA-256 and SHA-1 of its bytes, computed as
// they go out (or read back from the medium when the program wrote out of
// order), and its source: the host file whose bytes were read last since
// the file was opened, as a copy reads them, followed back through the
// copies and renames this program made on the host (a library file staged,
// then collected, then put onto the diskette, is the library's file; a file
// a module program wrote is its own source). "erase" names a file erased.
//
// Nothing here runs, and no system call is made, while the journal is off.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dos/base/journal.h"
#include "dos/files/paths.h"

namespace dos::detail {

// The host file a copy read from: its path and what a look at it showed.
struct HostSource {
  std::string path;
  bool looked = false;
  struct stat st {};
};

// A file being written on a diskette drive, or a host file being written
// (whose source the journal remembers for a later copy of it).
class DisketteWrite {
 public:
  // For a file opened for writing at t (created: made or emptied by the
  // open); nullptr unless journalling.
  static std::unique_ptr<DisketteWrite> Begin(const Target& t, bool created);

  // Bytes as they go out, at the file's position in order.
  void Wrote(const void* data, std::size_t n);
  // The same from the writer's block of size bytes, which the hashing may
  // take (leaving it null) rather than copy it.
  void Wrote(std::unique_ptr<char[]>& block, std::size_t n, std::size_t size);
  // The program read or moved in the file: its bytes are hashed from the
  // medium at the close.
  void Unordered() { ordered_ = false; }
  // Before the close, all written: a look at a host file.
  void Closing(DriveOpenFile& f);
  // After the close: the "file" event.
  void Closed();

 private:
  DisketteWrite() = default;
  void Counted(std::size_t n);

  int drive_ = 0;
  Drive* on_ = nullptr;
  bool hostMode_ = false;  // no diskette: only the source is remembered
  bool looked_ = false;
  struct stat look_ {};
  std::string dir_;                    // "\\ZV1", "\\" for the root (CP437)
  std::vector<std::string> dirParts_;  // below the root
  std::string leaf_;
  bool ordered_ = true;
  bool changed_ = false;
  std::uint64_t bytes_ = 0;
  std::unique_ptr<BackgroundDigests> digests_;  // a diskette's file only
  HostSource source_;
  unsigned long readsAtOpen_ = 0;
  unsigned long sourceRead_ = 0;
};

// A file opened for reading: its reads may be a copy's source. Returns the
// id to give ReadFrom (0 while the journal is off).
unsigned long SourceOpened();
// Bytes were read from that source, open as f.
void ReadFrom(unsigned long source, DriveOpenFile& f);

// A file erased at t.
void JournalErase(const Target& t);
// Before drive number lets go of its medium.
void JournalLetGo(int number);
// A child ran: what a diskette holds may have changed.
void JournalOutsideChange();
// The program ends: "medium_end" for every medium in a drive.
void JournalMediaEnd();

}  // namespace dos::detail
