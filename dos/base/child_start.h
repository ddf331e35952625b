// Inside the layer: how a forked child tells its parent that exec failed.
//
// The parent makes a pipe with O_CLOEXEC before fork. A successful exec closes
// the child's end unseen; a failed one writes its errno there and exits.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace dos::detail {

// In the child before exec: the default signal handling and no blocked
// signals, whatever the parent had set up for itself.
inline void ResetSignalsForChild() {
  signal(SIGINT, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// In the child after a failed exec: report errno and end.
[[noreturn]] inline void ReportStartFailure(int fd) {
  int e = errno;
  ssize_t ignored = write(fd, &e, sizeof e);
  (void)ignored;
  _exit(127);
}

// In the parent, after closing its copy of the write end: true with the
// child's errno in err when the start failed. Closes fd.
inline bool StartFailed(int fd, int& err) {
  ssize_t got;
  do {
    got = read(fd, &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  close(fd);
  return got == static_cast<ssize_t>(sizeof err);
}

}  // namespace dos::detail
