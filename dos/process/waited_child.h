// A child the program waits for, and the signals while it runs. Declared
// for the program start; kept by the signal rescue (dos/base/signal_rescue.h), which
// must know the child's group to hand a terminating signal on.
#pragma once

#include <sys/types.h>

namespace dos::detail {

// While a program waits for a child. The child runs in a process group of
// its own, as a shell starts a job; when standard input is a terminal whose
// foreground is our group, the child's group gets the foreground for its run
// (so Ctrl-C and Ctrl-Z typed there reach the child and its children, as they
// reached it when it shared our group) and gives it back after.
//
// A terminating signal to this process reaches the child's group (its own
// children too), the child is waited for, the terminal is taken back and
// given its mode, and this process ends with the signal. SIGINT sent to this
// process alone is passed on and raises the break here; SIGINT from the child
// itself is the child's.
//
// A stop of the child's group from the terminal (Ctrl-Z, or tty input and
// output from the background) stops this process too, since the shell
// knows our job and not the child's group; once continued, the child's group
// is continued, in the foreground when we are. A stop by SIGSTOP is left to
// whoever sent it.
class WaitedChild {
 public:
  // Holds the signals back until the child is known.
  WaitedChild();
  ~WaitedChild();
  WaitedChild(const WaitedChild&) = delete;
  WaitedChild& operator=(const WaitedChild&) = delete;
  // In the child after fork, before exec.
  void InChild() const;
  // After fork in the parent (pid <= 0: none was started).
  void Started(pid_t pid);
  // Until the child has ended; then the terminal is ours again. The
  // child's wait status, or -1 when it was not ours to wait for.
  int Wait();

 private:
  int terminal_ = -1;  // the terminal the child's group gets, or -1
  pid_t child_ = 0;
};

}  // namespace dos::detail
