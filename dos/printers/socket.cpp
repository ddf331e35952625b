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
#include <string>
#include <vector>

#include "dos/ctrl_break.h"

namespace dos::detail {
namespace {

// The longest a wait goes without looking for a Ctrl-Break: a signal that
// comes just before a wait begins is seen at the next slice.
constexpr std::int64_t kSliceMs = 100;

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

int Slice(std::int64_t left) {
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, kSliceMs));
}

// A name look-up in the resolver's own thread: getaddrinfo has no bound (a
// name server that never answers holds it for its retries), while a request
// of getaddrinfo_a is waited for in slices and given up at our deadline. A
// request given up that the resolver cannot cancel stays here, untouched,
// until it is done: its thread still writes into it.
struct Lookup {
  std::string host, port;
  addrinfo hints{};
  gaicb request{};
};
std::vector<Lookup*>* abandoned = new std::vector<Lookup*>;  // never destroyed: see above

void FreeLookup(Lookup* l) {
  if (l->request.ar_result != nullptr) freeaddrinfo(l->request.ar_result);
  delete l;
}

void CollectAbandoned() {
  auto done = [](Lookup* l) {
    if (gai_error(&l->request) == EAI_INPROGRESS) return false;
    FreeLookup(l);
    return true;
  };
  abandoned->erase(std::remove_if(abandoned->begin(), abandoned->end(), done), abandoned->end());
}

// The addresses of host until the deadline; 0, or EAI_* (EAI_AGAIN with
// err ETIMEDOUT for no answer in time, EAI_SYSTEM with err EINTR on
// Ctrl-Break, or with err its errno).
int LookUp(const std::string& host, const std::string& port, std::int64_t until, addrinfo*& found,
           int& err) {
  CollectAbandoned();
  auto* l = new Lookup;
  l->host = host;
  l->port = port;
  l->hints.ai_family = AF_UNSPEC;
  l->hints.ai_socktype = SOCK_STREAM;
  // No AI_ADDRCONFIG: a host with loopback alone finds localhost.
  l->hints.ai_flags = AI_NUMERICSERV;
  l->request.ar_name = l->host.c_str();
  l->request.ar_service = l->port.c_str();
  l->request.ar_request = &l->hints;
  gaicb* list[] = {&l->request};
  if (int rc = getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr); rc != 0) {
    err = errno;
    delete l;
    return rc;
  }
  int rc = EAI_INPROGRESS;
  for (;;) {
    rc = gai_error(&l->request);
    if (rc != EAI_INPROGRESS) break;
    std::int64_t left = until - NowMs();
    bool broke = BreakPending();
    if (broke || left <= 0) {
      err = broke ? EINTR : ETIMEDOUT;
      rc = broke ? EAI_SYSTEM : EAI_AGAIN;
      if (int c = gai_cancel(&l->request); c == EAI_NOTCANCELED) abandoned->push_back(l);
      else FreeLookup(l);
      return rc;
    }
    struct timespec slice {};
    slice.tv_nsec = static_cast<long>(Slice(left)) * 1000000;
    gai_suspend(list, 1, &slice);  // back when done, on a signal, or after the slice
  }
  err = rc == EAI_SYSTEM ? errno : 0;
  found = rc == 0 ? l->request.ar_result : nullptr;
  l->request.ar_result = rc == 0 ? nullptr : l->request.ar_result;
  FreeLookup(l);
  return rc;
}

// Connects fd to the address within the time left; 0 or errno.
int ConnectWithin(int fd, const addrinfo* a, std::int64_t until) {
  if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) return 0;
  if (errno != EINPROGRESS && errno != EINTR) return errno;
  for (;;) {
    if (BreakPending()) return EINTR;
    std::int64_t left = until - NowMs();
    if (left <= 0) return ETIMEDOUT;
    struct pollfd p {
      fd, POLLOUT, 0
    };
    int r = poll(&p, 1, Slice(left));
    if (r < 0 && errno != EINTR) return errno;
    if (r > 0) break;
  }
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

// An error the connection has had (a reset), 0 when none; taken from it.
int PendingError(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return 0;
  // A reset after the printer's end of sending shows as EPIPE: it is one.
  return err == EPIPE ? ECONNRESET : err;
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
  // One bound for the look-up and every address tried.
  std::int64_t until = NowMs() + timeoutMs;
  addrinfo* found = nullptr;
  int lookErr = 0;
  if (int rc = LookUp(host, port, until, found, lookErr); rc != 0) {
    err = rc == EAI_SYSTEM ? lookErr : lookErr == ETIMEDOUT ? ETIMEDOUT : ENXIO;
    why = err == ETIMEDOUT
              ? "unknown host " + host + ": no answer from the name service within the timeout"
          : rc == EAI_SYSTEM ? "unknown host " + host + ": " + std::strerror(lookErr)
                             : "unknown host " + host + ": " + gai_strerror(rc);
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
  bool sendsNoMore = false;  // the printer has ended its side; it may still read
  std::int64_t lastProgress = NowMs();
  for (;;) {
    if (!sendsNoMore) {
      char drop[4096];
      ssize_t got = recv(fd, drop, sizeof drop, 0);
      if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return errno;
      sendsNoMore = got == 0;
    }
    if (int e = PendingError(fd); e != 0) return e;
    waiting = Unacknowledged(fd);
    // Every byte taken and the printer done too: the job is through.
    if (sendsNoMore && waiting == 0) return 0;
    if (waiting < seen) {
      seen = waiting;
      lastProgress = NowMs();
    }
    std::int64_t left = timeoutMs - (NowMs() - lastProgress);
    if (left <= 0) return waiting > 0 ? ETIMEDOUT : 0;
    if (BreakPending()) return EINTR;
    // The acknowledgements give no readiness to wait for: look again soon.
    // Once the printer has ended its side there is nothing to read either.
    struct pollfd p {
      fd, static_cast<short>(sendsNoMore ? 0 : POLLIN), 0
    };
    int slice = waiting > 0 ? std::min(Slice(left), 10) : Slice(left);
    if (sendsNoMore) {
      struct timespec t {
        0, static_cast<long>(slice) * 1000000
      };
      nanosleep(&t, nullptr);
    } else {
      poll(&p, 1, slice);
    }
  }
}

void AbortConnection(int fd) {
  // A reset, not an end: the kernel drops what the printer has not taken
  // instead of sending it on after we have given the job up.
  struct linger abort {
    1, 0
  };
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  close(fd);
}

}  // namespace dos::detail
