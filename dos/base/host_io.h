// Inside the layer: host paths joined and host writes made whole, one way for
// every room.
#pragma once

#include <errno.h>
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

// A host path: dir, "/", name.
inline std::string JoinHost(const std::string& dir, std::string_view name) {
  std::string r = dir;
  if (r.empty() || r.back() != '/') r += '/';
  r += name;
  return r;
}

}  // namespace dos::detail
