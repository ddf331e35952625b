// The socket printer (socket.h).

#include "dos/printers/socket.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dos/console.h"

namespace dos::detail {
namespace {

// Carries a job's TCP connection from address text to orderly close, timing its poll waits on the
// monotonic clock so that setting the system time cannot shift them. ConnectPrinter splits the
// target, resolves the host and tries the addresses in turn; the descriptor it returns is the
// caller's to close. EndConnection runs after the last byte is written and uses the kernel's count
// of unacknowledged bytes to tell a slow printer from a stuck one.
std::int64_t NowMs() {
  struct timespec t {};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Connects fd to the address within the time left; 0 or errno.
int ConnectWithin(int fd, const addrinfo* a, std::int64_t until) {
  if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) return 0;
  // An interrupted connect goes on in the background just as EINPROGRESS does, so both are waited
  // for below instead of calling connect again.
  if (errno != EINPROGRESS && errno != EINTR) return errno;
  for (;;) {
    std::int64_t left = until - NowMs();
    if (left <= 0) return ETIMEDOUT;
    struct pollfd p {
      fd, POLLOUT, 0
    };
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno != EINTR) return errno;
    if (BreakPending()) return EINTR;
    if (r > 0) break;
  }
  // Writability only says that the attempt is over; SO_ERROR says how it ended, with 0 for a
  // connection.
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

// Bytes sent that the printer has not acknowledged yet, 0 when unknown.
int Unacknowledged(int fd) {
  int n = 0;
  return ioctl(fd, SIOCOUTQ, &n) == 0 ? n : 0;
}

}  // namespace

bool ParseSocketTarget(const std::string& target, std::string& host, std::string& port,
                       std::string& why) {
  // The last colon splits, so [2001:db8::7]:9100 gives port 9100 and a bracketed host that keeps
  // its own colons.
  std::size_t colon = target.rfind(':');
  if (colon != std::string::npos) {
    host = target.substr(0, colon);
    port = target.substr(colon + 1);
  }
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  else if (host.find_first_of(":[]") != std::string::npos)
    host.clear();  // an IPv6 address needs its brackets
  // The length is tested before std::stoi runs, which thus sees at most 99999 and cannot overflow.
  bool number = !port.empty() && port.size() <= 5 &&
                port.find_first_not_of("0123456789") == std::string::npos && std::stoi(port) >= 1 &&
                std::stoi(port) <= 65535;
  if (colon == std::string::npos || host.empty() || !number) {
    why = "socket needs HOST:PORT, not '" + target + "'";
    return false;
  }
  return true;
}

int ConnectPrinter(const std::string& target, int timeoutMs, int& err, std::string& why) {
  std::string host, port;
  if (!ParseSocketTarget(target, host, port, why)) {
    err = EINVAL;
    return -1;
  }
  // One deadline covers all addresses: with 30000 ms, a first address refused after 10000 leaves
  // 20000 for the rest.
  std::int64_t until = NowMs() + timeoutMs;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;  // no AI_ADDRCONFIG: a host with loopback alone finds localhost
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    err = rc == EAI_SYSTEM ? errno : ENXIO;
    why = "unknown host " + host + ": " +
          (rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc));
    return -1;
  }
  int fd = -1;
  err = EHOSTUNREACH;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      err = errno;
      continue;
    }
    err = ConnectWithin(fd, a, until);
    if (err == 0) break;
    close(fd);
    fd = -1;
    if (err == ETIMEDOUT || err == EINTR) break;
  }
  freeaddrinfo(found);
  if (fd < 0)
    why =
        err == ETIMEDOUT ? "no answer from " + target + " within the timeout" : std::strerror(err);
  return fd;
}

int EndConnection(int fd, int timeoutMs) {
  shutdown(fd, SHUT_WR);
  int waiting = Unacknowledged(fd), seen = waiting;
  std::int64_t lastProgress = NowMs();
  for (;;) {
    char drop[4096];
    ssize_t got = recv(fd, drop, sizeof drop, 0);
    if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return errno;
    waiting = Unacknowledged(fd);
    if (got == 0) return waiting > 0 ? ECONNRESET : 0;  // closed before taking it all
    // A new lowest count restarts the timeout: at 30000 ms, a drop seen after 20000 moves the
    // limit to 50000.
    if (waiting < seen) {
      seen = waiting;
      lastProgress = NowMs();
    }
    std::int64_t left = timeoutMs - (NowMs() - lastProgress);
    if (left <= 0) return waiting > 0 ? ETIMEDOUT : 0;
    if (BreakPending()) return EINTR;
    struct pollfd p {
      fd, POLLIN, 0
    };
    // Acknowledgements do not wake a POLLIN wait, so while bytes are outstanding the count is read
    // again at least every 10 ms or so.
    poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, waiting > 0 ? 10 : left)));
  }
}

}  // namespace dos::detail
