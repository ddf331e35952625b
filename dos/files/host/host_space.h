// Inside the host-directory drive: the bytes a drive with capacity= holds.
//
// capacity= limits the free bytes to the capacity less the bytes of the files
// on the drive, each rounded up to 512 bytes. Those bytes are counted once by
// a walk of the drive and then kept by the drive's own creates, writes,
// truncates, erases and renames; the drive is walked again when a change
// shows that the drive did not make itself (a directory's change time moved
// past the drive's own last change there: a swapped diskette, another
// program; the rule of dir_stamp.h), after a child program ran, and after a
// failed write.
//
// The host's own free bytes decide the answer only where they are below
// that limit: on such a drive the last figure the host gave is kept, less
// what the layer has written since, and the host is asked again only when
// that leaves less than twice the limit, after a tick of the host clock
// (dir_stamp.h), and after a child program ran. A drive without capacity=
// keeps the host's figure by the same rule, where its answer is the largest
// a DOS program is told either way.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "dos/files/host/dir_stamp.h"

namespace dos::detail {

// What a file takes on a diskette: whole 512-byte sectors.
constexpr std::int64_t OnDisk(std::int64_t size) {
  return size <= 0 ? 0 : (size + 511) / 512 * 512;
}

struct DirState;

// The kept bytes of a capacity drive, shared with its open files.
struct HostUsage {
  bool known = false;
  std::int64_t bytes = 0;
  std::unordered_map<std::string, DirStamp> dirs;  // every directory as the last walk saw it

  void Resize(std::int64_t from, std::int64_t to) {
    if (known) bytes += OnDisk(to) - OnDisk(from);
  }
  // The drive is about to change the directory dir, or has just changed it
  // (dir as the walk saw it just before).
  void OwnChange(const DirState& dir);
  // The bytes, walked again where they may be behind; -1 when root is gone.
  [[nodiscard]] std::int64_t Bytes(const std::string& root);

 private:
  // Whether the count still holds for a directory now seen as st. A change
  // time that did not move may hide a change by someone else when the count
  // was taken within its tick, unless a change of ours came since (a look just
  // before one of our own changes accepts that).
  [[nodiscard]] bool Holds(DirStamp& d, const struct stat& st, bool beforeOwnChange);
  [[nodiscard]] bool Count(const std::string& root);
};

// Bytes the layer has put into host files, each write and each new file
// taken as whole 4096-byte blocks so as never to promise the host more.
void NoteHostWrite(std::int64_t bytes);

// The free bytes of a host file system as it last told them.
class HostFreeSpace {
 public:
  // The free bytes of the file system of root, or -1; asked again unless the
  // kept figure leaves at least twice limit.
  [[nodiscard]] std::int64_t Get(const std::string& root, std::int64_t limit);
  void Forget() { known_ = false; }

 private:
  bool known_ = false;
  std::int64_t figure_ = 0;     // less the writes counted up to writtenAt_
  std::int64_t writtenAt_ = 0;  // the layer's writes when the host was asked
  struct timespec askedAt_ {};
};

// The free bytes of the host file system of root, -1 when it cannot be asked.
[[nodiscard]] std::int64_t HostFreeBytes(const std::string& root);

}  // namespace dos::detail
