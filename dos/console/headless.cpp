// The headless console: key codes are bytes, already in DOS form; nothing is
// shown and delays are not waited. Used by scripted runs and whole-program
// tests (in-process tests have a backend of their own in the test library).

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "dos/console/backend.h"

namespace dos::detail {
namespace {

class HeadlessBackend : public SilentBackend {
 public:
  explicit HeadlessBackend(int fd) : fd_(fd) {}

  bool KeyAvailable() override {
    if (ended_) return true;  // the end of input is "pressed" as Ctrl-Break
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }

  // One byte at a time, so that a child started meanwhile reads the rest.
  int ReadCode() override {
    if (ended_) return -1;
    unsigned char c = 0;
    ssize_t n = read(fd_, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) return -2;
    ended_ = true;
    return -1;
  }

  void DropKeys() override {
    // What is typed ahead stays in the pipe for the next program, as on DOS
    // only the keys already in the keyboard buffer are dropped; there are none.
  }

 private:
  int fd_;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<ConsoleBackend> MakeHeadlessBackend(int fd) {
  return std::make_unique<HeadlessBackend>(fd);
}

}  // namespace dos::detail
