// The input pump of the terminal console: bytes from the terminal into the
// key decoder, a lone Esc decided after a short pause, waits that block
// instead of spinning.
#pragma once

#include <chrono>
#include <optional>

#include "dos/console/terminal/keys.h"

namespace dos::detail {

class TerminalInput {
 public:
  explicit TerminalInput(int fd) : fd_(fd) {}
  // A key code is waiting. Never blocks for long: asked again at once after
  // a "no", the program waits in a loop, and that wait blocks here briefly.
  bool KeyAvailable();
  // The next key code; blocks. -1 when the terminal has gone, -2 when a
  // signal interrupted the wait.
  int ReadCode();
  // Forgets the codes decoded and not yet read.
  void Clear() { decoder_.Clear(); }

 private:
  using Clock = std::chrono::steady_clock;
  int Pump(int timeoutMs);

  int fd_;
  TerminalKeyDecoder decoder_;
  Clock::time_point lastByte_{};
  std::optional<Clock::time_point> lastNoKey_;
  bool ended_ = false;
};

}  // namespace dos::detail
