// The host log.

#include "dos/base/log.h"

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace dos {
namespace {
std::string hostLog;
}

void SetHostLog(std::string path) { hostLog = std::move(path); }
const std::string& HostLog() { return hostLog; }

std::string OneLine(std::string_view text, std::size_t max) {
  if (text.size() > max) {
    // Not inside a UTF-8 character.
    while (max > 0 && (static_cast<unsigned char>(text[max]) & 0xC0) == 0x80) --max;
    text = text.substr(0, max);
  }
  std::string out;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    out += u < 32 || u == 127 ? '?' : c;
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
  int fd = open(hostLog.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return;
  ssize_t w;
  do {
    w = write(fd, line.data(), line.size());
  } while (w < 0 && errno == EINTR);
  close(fd);
}

}  // namespace dos
