// The signal rescue: no end leaves the terminal raw. The exit, SIGTERM,
// SIGHUP and SIGQUIT give the terminal back and end the process with that
// signal; a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) gives it back
// and takes its course, and the same signal sent by kill ends the process
// with that signal too. A child the program waits for runs in a process
// group of its own, with the terminal's foreground while it runs, and a
// terminating signal reaches that whole group before the program ends
// (WaitedChild, dos/process/waited_child.h).
//
// SIGKILL gives us no chance: a program started from the shell has a mode
// keeper, a small process of ours outside every job that the kernel tells of
// our end (PR_SET_PDEATHSIG). Every other end stops it first; after SIGKILL
// it finds the terminal still in the raw mode (ours, or a child's of the
// suite) and puts back the mode the program was started in, unless a shell
// has already set one of its own.
//
// The table is the terminal console's to fill in (console/terminal/tty.h);
// the handlers live here, below the console, so that the program start
// (dos/process/waited_child.h) hands the terminal to a child without it.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>

namespace dos::detail {

// What a signal handler or the exit needs to give the terminal back: plain
// data, touched only with async-signal-safe calls.
struct SignalRescue {
  volatile sig_atomic_t raw = 0;
  volatile sig_atomic_t below = 1;
  volatile pid_t child = 0;
  // The terminal handed to the child's group (-1: none) and that group.
  volatile sig_atomic_t terminal = -1;
  volatile pid_t group = 0;
  int in = -1;
  int out = -1;
  termios saved{};
  termios rawMode{};  // the mode we set
  volatile pid_t keeper = 0;
  char leave[128] = {};
  std::size_t leaveLen = 0;
};
extern SignalRescue signalRescue;

// Installed once, by the terminal or the first program start.
void InstallSignalRescue();
// The mode keeper, started once by a program started from the shell
// (below) that has a terminal.
void StartKeeper();
// Async-signal-safe. Back to the saved mode, first writing the leave bytes
// when moveBelow.
void GiveBack(bool moveBelow);
// Async-signal-safe. Sends sig to the waited child's process group; to the
// child alone if the group is not there (its own setpgid and ours failed).
void SignalChild(pid_t child, int sig);
// Async-signal-safe. The terminal's foreground to group.
void SetForeground(int fd, pid_t group);
// Async-signal-safe. Takes the terminal back from the child's group, or when
// that group ended before it could give it back.
void TakeBack(int fd, pid_t group);
// SIGINT and the ending signals, which a program start holds back until the
// child is known.
sigset_t EndingSignals();
// Without a controlling terminal nobody hangs us up when the terminal goes
// (its window closed): a watch waits for the hang-up and then breaks as
// Ctrl-C typed there would, also where the program reads no key. With one,
// the kernel's SIGHUP ends the program as before.
void WatchHangUp(int fd);

}  // namespace dos::detail
