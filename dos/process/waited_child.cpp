// The waited child: the hand-over of the terminal and the signals to a child
// the program waits for, on the signal rescue of base.

#include "dos/process/waited_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "dos/base/signal_rescue.h"
#include "dos/ctrl_break.h"

namespace dos::detail {
namespace {

SignalRescue& rescue = signalRescue;
struct sigaction interruptBeforeChild;

volatile sig_atomic_t continued = 0;
void OnContinue(int) { continued = 1; }

// SIGINT while a child runs. From the terminal (Ctrl-C) the child has it
// too and it is the child's; from the child itself, the child knows why;
// sent to this process alone, it is passed on and becomes our break.
void OnChildInterrupt(int, siginfo_t* info, void*) {
  if (info != nullptr &&
      (info->si_code > 0 || info->si_pid == getpid() || info->si_pid == rescue.child))
    return;
  if (pid_t child = rescue.child; child > 0) SignalChild(child, SIGINT);  // ours ignored above
  RaiseBreak();
}

}  // namespace

WaitedChild::WaitedChild() {
  InstallSignalRescue();
  sigset_t s = EndingSignals();
  sigprocmask(SIG_BLOCK, &s, nullptr);
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO;
  sa.sa_sigaction = OnChildInterrupt;
  sigaction(SIGINT, &sa, &interruptBeforeChild);
  // Only a terminal we have the foreground of is handed on; headless with
  // no terminal, or in the background, the child runs without it.
  int fd = rescue.in >= 0 ? rescue.in : STDIN_FILENO;
  pid_t fg = tcgetpgrp(fd);
  if (fg > 0 && fg == getpgrp()) terminal_ = fd;
}

void WaitedChild::InChild() const {
  // Both sides set the group and the foreground: whichever runs first, the
  // child never reads the terminal from the background, and the parent
  // never signals a group that is not there yet.
  setpgid(0, 0);
  if (terminal_ >= 0) SetForeground(terminal_, getpid());
}

void WaitedChild::Started(pid_t pid) {
  if (pid > 0) {
    setpgid(pid, pid);  // fails harmlessly once the child has done it and exec'd
    child_ = pid;
    if (terminal_ >= 0) {
      SetForeground(terminal_, pid);
      rescue.group = pid;
      rescue.terminal = terminal_;
    }
    rescue.child = pid;
  }
  sigset_t s = EndingSignals();
  sigprocmask(SIG_UNBLOCK, &s, nullptr);
}

int WaitedChild::Wait() {
  if (child_ <= 0) return -1;
  int ended = -1;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(child_, &status, WUNTRACED);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (!WIFSTOPPED(status)) {
      ended = status;
      break;
    }
    int sig = WSTOPSIG(status);
    if (sig == SIGSTOP) continue;
    // Our job stops as it did when the child shared our group.
    TakeBack(terminal_, child_);
    continued = 0;
    struct sigaction sa {};
    struct sigaction old {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = OnContinue;
    sigaction(SIGCONT, &sa, &old);
    raise(sig);
    sigaction(SIGCONT, &old, nullptr);
    // In an orphaned group the kernel discards our stop, as it discarded
    // the child's Ctrl-Z when it shared our group. A child stopped for
    // reading or setting the terminal from the background would only stop
    // again at once: it stays stopped until someone continues it.
    if (!continued && sig != SIGTSTP) continue;
    if (terminal_ >= 0 && tcgetpgrp(terminal_) == getpgrp()) SetForeground(terminal_, child_);
    kill(-child_, SIGCONT);
  }
  rescue.child = 0;
  TakeBack(terminal_, child_);
  rescue.terminal = -1;
  rescue.group = 0;
  return ended;
}

WaitedChild::~WaitedChild() {
  rescue.child = 0;
  rescue.terminal = -1;
  rescue.group = 0;
  sigaction(SIGINT, &interruptBeforeChild, nullptr);
}

}  // namespace dos::detail
