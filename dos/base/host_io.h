// Inside the layer: host paths joined and host writes made whole, one way for
// every part.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace dos::detail {

// Writes all n bytes, again after a signal and after a short write. Returns
// the bytes written: n, or fewer with errno set (ENOSPC when the host took
// nothing without saying why). Async-signal-safe.
[[nodiscard]] inline std::size_t WriteAll(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = write(fd, p + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  return done;
}

// Opens name in dir (AT_FDCWD: name is a path) for flags, never through a
// symbolic link at its end (ELOOP), so that a link another account planted
// is not followed by a program with more rights than that account. A file
// that is there is opened without O_CREAT (which fs.protected_regular refuses
// for another account's file in a sticky directory); a missing one is made
// with O_EXCL, mode as the umask lets it be.
inline int OpenNoLink(int dir, const char* name, int flags, mode_t mode) {
  for (int tries = 0; tries < 16; ++tries) {
    int fd = openat(dir, name, flags | O_NOFOLLOW);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = openat(dir, name, flags | O_NOFOLLOW | O_CREAT | O_EXCL, mode);
    if (fd >= 0 || errno != EEXIST) return fd;  // EEXIST: made by another meanwhile
  }
  return -1;
}

// A host path: dir, "/", name.
inline std::string JoinHost(const std::string& dir, std::string_view name) {
  std::string r = dir;
  if (r.empty() || r.back() != '/') r += '/';
  r += name;
  return r;
}

}  // namespace dos::detail
