// The host log.

#include "dos/base/log.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "dos/base/host_io.h"

namespace dos {
namespace {

std::string hostLog;
std::string logFailure;

// The length of the UTF-8 character at s[i] and its code point, or 0 when
// the bytes there are no valid UTF-8 (overlong, a surrogate, past U+10FFFF,
// cut short).
std::size_t Utf8At(std::string_view s, std::size_t i, char32_t& cp) {
  auto u = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = u(i);
  std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (n == 0 || b > 0xF4 || i + n > s.size()) return 0;
  cp = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((u(i + k) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (u(i + k) & 0x3F);
  }
  static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// Code points that are valid UTF-8 but no printable text: the C1 controls,
// the bidirectional controls (which reorder what a terminal shows), and the
// line and paragraph separators.
bool Unprintable(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

void Escape(std::string& out, const char* form, unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, form, value);
  out += buf;
}

void NoteFailure(const std::string& why) {
  if (logFailure.empty()) logFailure = "the host log " + hostLog + " cannot be written: " + why;
}

// Why the log could not be opened, in host words.
std::string OpenFailure(int err) {
  struct stat st {};
  if (err == ELOOP && lstat(hostLog.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return "it is a symbolic link, which is not followed (another account may have planted it; "
           "LOG names the file itself)";
  return err == ENXIO ? "a FIFO that no program reads" : std::strerror(err);
}

// Opens the log for one line without waiting: a FIFO without a reader gives
// ENXIO at once, a full one EAGAIN at the write. A new log is as writable as
// the umask lets it be, so that a site's operators share it. A link in its
// place is not followed: root running a program of the site would append to
// whatever file an operator's link names.
int OpenLog() {
  int fd = detail::OpenNoLink(AT_FDCWD, hostLog.c_str(),
                              O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    NoteFailure(OpenFailure(errno));
    return -1;
  }
  return fd;
}

// One write of the whole line, with SIGPIPE held back: a FIFO whose reader
// went away gives EPIPE instead of ending the program.
ssize_t WriteLine(int fd, const std::string& line) {
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipeSet, &old);
  ssize_t w;
  do {
    w = write(fd, line.data(), line.size());
  } while (w < 0 && errno == EINTR);
  int err = errno;
  if (w < 0 && err == EPIPE) {
    struct timespec zero {};
    while (sigtimedwait(&pipeSet, nullptr, &zero) == SIGPIPE) {
    }
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return w;
}

}  // namespace

void SetHostLog(std::string path) {
  hostLog = std::move(path);
  logFailure.clear();
}
const std::string& HostLog() { return hostLog; }
const std::string& HostLogFailure() { return logFailure; }

std::string OneLine(std::string_view text, std::size_t max) {
  if (text.size() > max) {
    // Not inside a UTF-8 character.
    while (max > 0 && (static_cast<unsigned char>(text[max]) & 0xC0) == 0x80) --max;
    text = text.substr(0, max);
  }
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    char32_t cp = 0;
    std::size_t n = b < 0x80 ? 1 : Utf8At(text, i, cp);
    if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
    } else if (n <= 1) {
      Escape(out, "\\x%02X", b);  // a control, DEL, or a byte of no valid character
      n = 1;
    } else if (Unprintable(cp)) {
      Escape(out, "\\u%04X", static_cast<unsigned>(cp));
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

void LogEvent(std::string_view event) {
  if (hostLog.empty()) return;
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm t {};
  localtime_r(&now.tv_sec, &t);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  std::string line = std::string(stamp) + program_invocation_short_name + "[" +
                     std::to_string(getpid()) + "]: " + OneLine(event, 2000) + "\n";
  int fd = OpenLog();
  if (fd < 0) return;
  ssize_t w = WriteLine(fd, line);
  if (w < 0) {
    NoteFailure(errno == EAGAIN ? "it takes no more now (a full pipe)" : std::strerror(errno));
  } else if (static_cast<std::size_t>(w) != line.size()) {
    NoteFailure("it took a part of a line only");
  }
  close(fd);
}

}  // namespace dos
