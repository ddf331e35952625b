// The tty of the terminal console: its mode and its rescue.
//
// Raw mode keeps the interrupt signal (Ctrl-C raises SIGINT at once, also
// while the program is busy), but Ctrl-Z and Ctrl-\ are plain keys: a
// job-control stop would leave the terminal raw behind the shell.
//
// No end leaves the terminal raw: the exit, SIGTERM, SIGHUP and SIGQUIT give
// the terminal back and end the process with that signal; a crash (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT) gives it back and takes its course, and
// the same signal sent by kill ends the process with that signal too. A
// child the program waits for runs in a process group of its own, with the
// terminal's foreground while it runs, and a terminating signal reaches that
// whole group before the program ends (WaitedChild, waited_child.h).
//
// SIGKILL gives us no chance: a program started from the shell has a mode
// keeper, a small process of ours outside every job that the kernel tells of
// our end (PR_SET_PDEATHSIG). Every other end stops it first; after SIGKILL
// it finds the terminal still in the raw mode (ours, or a child's of the
// suite) and puts back the mode the program was started in, unless a shell
// has already set one of its own.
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

// The signal rescue; installed once, by the terminal or the first program
// start.
void InstallSignalRescue();

}  // namespace dos::detail
