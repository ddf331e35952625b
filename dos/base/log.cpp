// The host log.

#include "dos/base/log.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "dos/base/host_io.h"

namespace dos {
namespace {

std::string hostLog;
std::string logFailure;
std::vector<std::string> warnings;

// Code points that are valid UTF-8 but no printable text: the C1 controls,
// the line and paragraph separators, and the format characters (Unicode's
// category Cf): the bidirectional controls, which reorder what a terminal
// shows, and the invisible ones (zero-width space and joiners, the byte
// order mark, the soft hyphen, invisible operators, interlinear annotation,
// tag characters), which hide a difference between two names that look
// alike.
bool Unprintable(char32_t cp) {
  struct Range {
    char32_t from, to;
  };
  static constexpr Range kRanges[] = {
      {0x0080, 0x009F},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
      {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
      {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},
      {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
      {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
      {0xE0000, 0xE007F},
  };
  for (const Range& r : kRanges)
    if (cp >= r.from && cp <= r.to) return true;
  return false;
}

void Escape(std::string& out, const char* form, unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, form, value);
  out += buf;
}

void NoteFailure(const std::string& why) {
  if (logFailure.empty()) logFailure = "the host log " + hostLog + " cannot be written: " + why;
}

// ENXIO at the open says that nothing is behind the name, and what is
// missing depends on what the name is.
std::string WhyNoDevice() {
  struct stat st {};
  if (stat(hostLog.c_str(), &st) == 0) {
    if (S_ISFIFO(st.st_mode)) return "a FIFO that no program reads";
    if (S_ISSOCK(st.st_mode)) return "a socket, which takes no log line";
    if (S_ISCHR(st.st_mode) && st.st_rdev == makedev(5, 0))
      return "the controlling terminal, and the program runs without one";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
      return "a device that is not there: " + std::string(std::strerror(ENXIO));
  }
  return std::strerror(ENXIO);
}

// Why the log could not be opened, in host words.
std::string OpenFailure(int err) {
  struct stat st {};
  if (err == ELOOP && lstat(hostLog.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return "it is a symbolic link, which is not followed (another account may have planted it; "
           "LOG names the file itself)";
  return err == ENXIO ? WhyNoDevice() : std::strerror(err);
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

void SetHostLog(std::string path) {
  hostLog = std::move(path);
  logFailure.clear();
}
const std::string& HostLog() { return hostLog; }
const std::string& HostLogFailure() { return logFailure; }

namespace {

// Each character of text as one line shows it: itself, or its escape.
std::vector<std::string> Shown(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    char32_t cp = 0;
    std::size_t n = b < 0x80 ? 1 : Utf8At(text, i, cp);
    std::string unit;
    if (b >= 0x20 && b < 0x7F) {
      unit = static_cast<char>(b);
    } else if (n <= 1) {
      Escape(unit, "\\x%02X", b);  // a control, DEL, or a byte of no valid character
      n = 1;
    } else if (Unprintable(cp)) {
      Escape(unit, "\\u%04X", static_cast<unsigned>(cp));
    } else {
      unit = text.substr(i, n);
    }
    out.push_back(std::move(unit));
    i += n;
  }
  return out;
}

}  // namespace

std::string OneLine(std::string_view text, std::size_t max) {
  if (text.size() > max) {
    // Not inside a UTF-8 character.
    while (max > 0 && (static_cast<unsigned char>(text[max]) & 0xC0) == 0x80) --max;
    text = text.substr(0, max);
  }
  std::string out;
  for (const std::string& unit : Shown(text)) out += unit;
  return out;
}

std::string HostLine(std::string_view text, std::size_t max) {
  std::vector<std::string> units = Shown(text);
  std::size_t total = 0;
  for (const std::string& u : units) total += u.size();
  std::string out;
  if (total <= max) {
    for (const std::string& u : units) out += u;
    return out;
  }
  static constexpr std::string_view kCut = "\xE2\x80\xA6";  // …
  std::size_t room = max > kCut.size() ? max - kCut.size() : 0;
  std::size_t front = 0, frontBytes = 0;
  while (front < units.size() && frontBytes + units[front].size() <= room / 2)
    frontBytes += units[front++].size();
  std::size_t back = units.size(), backBytes = 0;
  while (back > front && backBytes + units[back - 1].size() <= room - frontBytes)
    backBytes += units[--back].size();
  for (std::size_t i = 0; i < front; ++i) out += units[i];
  out += kCut;
  for (std::size_t i = back; i < units.size(); ++i) out += units[i];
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
                     std::to_string(getpid()) + "]: " + HostLine(event) + "\n";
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

namespace {

// Whether text is valid UTF-8 (what follows comment on a line not looked
// at), and the line of its first character beyond ASCII (0 for none) or of
// its first invalid byte.
bool ValidUtf8(std::string_view text, char comment, std::size_t& line) {
  std::size_t lineNo = 1, beyond = 0;
  bool inComment = false;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b == '\n') {
      ++lineNo;
      inComment = false;
    } else if (comment != 0 && b == static_cast<unsigned char>(comment)) {
      inComment = true;
    }
    if (b < 0x80 || inComment) {
      ++i;
      continue;
    }
    char32_t cp = 0;
    std::size_t n = Utf8At(text, i, cp);
    if (n == 0) {
      line = lineNo;
      return false;
    }
    if (beyond == 0) beyond = lineNo;
    i += n;
  }
  line = beyond;
  return true;
}

}  // namespace

std::size_t Utf8LineIn(std::string_view text) {
  std::size_t line = 0;
  return ValidUtf8(text, 0, line) ? line : 0;
}

std::size_t NonUtf8LineIn(std::string_view text, char comment) {
  std::size_t line = 0;
  return ValidUtf8(text, comment, line) ? 0 : line;
}

void Warn(std::string_view line) {
  warnings.emplace_back(line);
  LogEvent("warning: " + std::string(line));
}

const std::vector<std::string>& Warnings() { return warnings; }

}  // namespace dos
