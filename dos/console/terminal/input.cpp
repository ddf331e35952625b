#include "dos/console/terminal/input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace dos::detail {
namespace {

// How long a lone Esc waits for the rest of a sequence.
constexpr auto kEscTimeout = std::chrono::milliseconds(25);

}  // namespace

bool TerminalInput::KeyAvailable() {
  if (!decoder_.HasCode() && !ended_) {
    auto now = Clock::now();
    int wait = lastNoKey_ && now - *lastNoKey_ < std::chrono::milliseconds(5) ? 20 : 0;
    if (Pump(wait) == -1) ended_ = true;
    if (!decoder_.HasCode()) lastNoKey_ = Clock::now();
    else lastNoKey_.reset();
  }
  return decoder_.HasCode() || ended_;
}

int TerminalInput::ReadCode() {
  for (;;) {
    if (decoder_.HasCode()) return decoder_.PopCode();
    if (ended_) return -1;
    int r = Pump(-1);
    if (r == -2) return -2;
    if (r == -1) {
      ended_ = true;
      decoder_.Timeout();
    }
  }
}

// Reads what the terminal sent, waiting at most timeoutMs (-1: until
// something comes), and decides a lone Esc once its time is up.
// 0: fine, -1: the terminal has gone, -2: a signal came.
int TerminalInput::Pump(int timeoutMs) {
  if (decoder_.Pending()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(lastByte_ + kEscTimeout -
                                                                      Clock::now())
                    .count();
    if (left <= 0) {
      decoder_.Timeout();
      return 0;
    }
    if (timeoutMs < 0 || timeoutMs > left) timeoutMs = static_cast<int>(left) + 1;
  }
  pollfd p{fd_, POLLIN, 0};
  int r = poll(&p, 1, timeoutMs);
  if (r < 0) return errno == EINTR ? -2 : -1;
  if (r == 0) {
    if (decoder_.Pending() && Clock::now() - lastByte_ >= kEscTimeout) decoder_.Timeout();
    return 0;
  }
  unsigned char buf[256];
  ssize_t n = read(fd_, buf, sizeof buf);
  if (n < 0) return errno == EINTR ? -2 : (errno == EAGAIN ? 0 : -1);
  if (n == 0) return -1;
  for (ssize_t i = 0; i < n; ++i) decoder_.Feed(buf[i]);
  lastByte_ = Clock::now();
  return 0;
}

}  // namespace dos::detail
