// Inside the host-directory drive: the one rule for trusting what a look at
// a host directory saw, for the directory cache and the kept bytes alike.
//
// A directory is known by its device, inode and change time. What a look saw
// holds while the change time stays. A look taken within a tick of the host
// clock of the change time (racy) may miss a change by someone else in that
// same tick, which would not move it. The drive's own changes move the change
// time too: a look soon after one of them takes a change time that lies
// between the last look and the end of that change as the drive's own; a
// later look could not tell it from a change by someone else in the same tick.
#pragma once

#include <sys/stat.h>
#include <time.h>

namespace dos::detail {

bool SameTime(const struct timespec& a, const struct timespec& b);
bool Later(const struct timespec& a, const struct timespec& b);
// A host time stamp within a tick of the host clock of now: what was seen
// then may still change within the same stamp, so it is not trusted yet.
bool Recent(const struct timespec& t);

// A host directory as a look saw it, and the drive's own changes there since.
struct DirStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime {};
  bool racy = false;  // seen within a tick of its change time
  bool own = false;   // the drive changed it since, until ownUntil
  struct timespec ownUntil {};

  // A fresh look.
  void Take(const struct stat& st);
  // The drive has just changed the directory.
  void OwnChange();
  bool SameDirectory(const struct stat& st) const { return st.st_dev == dev && st.st_ino == ino; }
  // Whether a change time seen now is the one known, or one that the drive's
  // own change moved it to, which then becomes the one known.
  [[nodiscard]] bool Holds(const struct timespec& seen);
};

}  // namespace dos::detail
