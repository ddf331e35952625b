// The time-stamp rule of host directories.

#include "dos/files/host/dir_stamp.h"

namespace dos::detail {

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

bool Recent(const struct timespec& t) {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  double age = static_cast<double>(now.tv_sec - t.tv_sec) +
               static_cast<double>(now.tv_nsec - t.tv_nsec) / 1e9;
  return age < 0.05;
}

void DirStamp::Take(const struct stat& st) {
  dev = st.st_dev;
  ino = st.st_ino;
  mtime = st.st_mtim;
  racy = Recent(st.st_mtim);
  own = false;
}

void DirStamp::OwnChange() {
  own = true;
  clock_gettime(CLOCK_REALTIME, &ownUntil);
}

bool DirStamp::Holds(const struct timespec& seen) {
  if (own) {
    // Only a look within a tick of the change tells ours from someone else's.
    if (Later(mtime, seen) || Later(seen, ownUntil) || !Recent(ownUntil)) return false;
    mtime = seen;
    own = false;
  }
  return SameTime(mtime, seen);
}

}  // namespace dos::detail
