// The tty of the terminal console: its mode, and what the signal rescue
// (dos/base/signal_rescue.h) needs to give it back.
//
// Raw mode keeps the interrupt signal (Ctrl-C raises SIGINT at once, also
// while the program is busy), but Ctrl-Z and Ctrl-\ are plain keys: a
// job-control stop would leave the terminal raw behind the shell.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>

namespace dos::detail {

class TerminalTty {
 public:
  // Saves the mode of the terminal on in; false when it has none.
  [[nodiscard]] bool Open(int in, int out);
  // What a program started from the shell writes when it gives the terminal
  // back (attributes off, cursor on and below the picture); a child of the
  // suite (below = false) leaves the picture to its parent.
  void SetLeave(const std::string& bytes, bool below);
  void EnterRaw();
  // Back to the saved mode, first writing the leave bytes when moveBelow.
  void LeaveRaw(bool moveBelow);
  bool Raw() const;
  // The terminal's size: the kernel's, else terminfo's, else 80 x 25.
  void Size(int* cols, int* rows) const;
  // A resize came since the last call.
  [[nodiscard]] bool TakeResize();
  // Writes all bytes (nothing when the terminal is gone).
  void Write(const std::string& bytes) const;
  // Empties what was typed and not yet read.
  void DropInput() const;
  int in() const { return in_; }

 private:
  int in_ = -1;
  int out_ = -1;
  termios raw_{};
};

}  // namespace dos::detail
