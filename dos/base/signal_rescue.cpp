// The signal rescue and the waited child: the signal handlers that give the
// terminal back, the mode keeper, and the hand-over of the terminal and the
// signals to a child the program waits for.

#include "dos/base/signal_rescue.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "dos/base/child_start.h"
#include "dos/base/host_io.h"
#include "dos/ctrl_break.h"

namespace dos::detail {

SignalRescue signalRescue;

namespace {

SignalRescue& rescue = signalRescue;
struct sigaction previous[NSIG];

constexpr int kEnding[] = {SIGTERM, SIGHUP, SIGQUIT};
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Async-signal-safe. At our end, which gives the terminal back itself: the
// mode keeper (tty.h) is not needed.
void StopKeeper() {
  pid_t k = rescue.keeper;
  if (k <= 0 || getpid() == k) return;
  rescue.keeper = 0;
  kill(k, SIGKILL);
  while (waitpid(k, nullptr, 0) < 0 && errno == EINTR) {
  }
}

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag;
}

// The keeper: waits for our end, told by the kernel (PR_SET_PDEATHSIG); an
// end that gave the terminal back has stopped it before. So it wakes only
// when we were killed (SIGKILL) and puts the saved mode back, if the terminal
// is still in ours (or a child's of the suite, the same raw mode): a shell
// that has already set a mode of its own keeps it.
[[noreturn]] void Keep(pid_t parent, int fd, termios saved, termios raw) {
  AwaitParentsEnd(parent, fd);
  signal(SIGTTOU, SIG_IGN);  // it sets the mode from the background
  termios now{};
  if (tcgetattr(fd, &now) == 0 && SameMode(now, raw)) tcsetattr(fd, TCSANOW, &saved);
  _exit(0);
}

}  // namespace

void StartKeeper() {
  if (rescue.keeper > 0 || !rescue.below || rescue.in < 0) return;
  pid_t parent = getpid();
  pid_t k = fork();
  if (k == 0) Keep(parent, rescue.in, rescue.saved, rescue.rawMode);
  if (k > 0) rescue.keeper = k;
}

// Async-signal-safe.
void GiveBack(bool moveBelow) {
  if (!rescue.raw) return;
  rescue.raw = 0;
  // On the way out: a terminal that takes nothing leaves no one to tell.
  if (moveBelow) (void)WriteAll(rescue.out, rescue.leave, rescue.leaveLen);
  tcsetattr(rescue.in, TCSADRAIN, &rescue.saved);
}

namespace {

void GiveBackAtExit() {
  GiveBack(rescue.below != 0);
  StopKeeper();
}

// Async-signal-safe. Passes the signal to the waited child's group and waits
// a few seconds at most for the child to end. Returns the child, 0 when
// there was none.
pid_t ReachChild(int sig) {
  pid_t child = rescue.child;
  if (child <= 0) return 0;
  rescue.child = 0;
  SignalChild(child, sig);
  SignalChild(child, SIGCONT);  // a stopped group takes it only when it goes on
  for (int i = 0; i < 300; ++i) {
    pid_t r = waitpid(child, nullptr, WNOHANG);
    if (r == child || (r < 0 && errno != EINTR)) break;
    timespec tick{0, 10000000L};
    nanosleep(&tick, nullptr);
  }
  return child;
}

[[noreturn]] void EndWith(int sig) {
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  raise(sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + sig);  // not reached: the signal ends the process
}

void OnSignal(int sig, siginfo_t* info, void*) {
  bool fault = false;
  for (int f : kFaults) fault = fault || f == sig;
  if (fault && info != nullptr && info->si_code > 0) {
    // A real crash: give the terminal back and return; the fault comes
    // again and the previous handler (the sanitizers' report, or the
    // default core dump) takes it.
    GiveBack(rescue.below != 0);
    StopKeeper();
    sigaction(sig, &previous[sig], nullptr);
    return;
  }
  pid_t child = ReachChild(sig);
  // Back in the foreground first: setting the mode from the background
  // would stop us.
  TakeBack(rescue.terminal, rescue.group);
  if (child > 0 && rescue.in >= 0) {
    // The child had the terminal; whatever it left, the shell gets its mode.
    if (rescue.below) (void)WriteAll(rescue.out, rescue.leave, rescue.leaveLen);  // as GiveBack
    tcsetattr(rescue.in, TCSADRAIN, &rescue.saved);
  }
  GiveBack(rescue.below != 0);
  StopKeeper();
  EndWith(sig);
}

}  // namespace

// Async-signal-safe. Sends sig to the waited child's process group; to the
// child alone if the group is not there (its own setpgid and ours failed).
void SignalChild(pid_t child, int sig) {
  if (kill(-child, sig) != 0) kill(child, sig);
}

// Async-signal-safe. The terminal's foreground to group. With SIGTTOU
// blocked, a group that is not (or no longer) in the foreground may set it;
// otherwise the kernel would stop us for trying.
void SetForeground(int fd, pid_t group) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  tcsetpgrp(fd, group);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Async-signal-safe. Takes the terminal back from the child's group, or when
// that group ended before it could give it back. A shell that put us in the
// background since keeps it.
void TakeBack(int fd, pid_t group) {
  if (fd < 0 || group <= 0) return;
  pid_t fg = tcgetpgrp(fd);
  if (fg == group || (fg > 0 && kill(-fg, 0) != 0 && errno == ESRCH)) SetForeground(fd, getpgrp());
}

// Async-signal-safe. Passes the signal to the waited child's group and waits
// a few seconds at most for the child to end. Returns the child, 0 when
// there was none.

sigset_t EndingSignals() {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGINT);
  for (int sig : kEnding) sigaddset(&s, sig);
  return s;
}

// Without a controlling terminal nobody hangs us up when the terminal goes
// (its window closed): a watch waits for the hang-up and then breaks as
// Ctrl-C typed there would, also where the program reads no key. With one,
// the kernel's SIGHUP ends the program as before.
void WatchHangUp(int fd) {
  pid_t session = tcgetsid(fd);  // fails unless fd is our controlling terminal
  if (session >= 0 && session == getsid(0)) return;
  // The watch takes no signal: they stay the program's threads'.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  std::thread([fd] {
    pollfd p{fd, 0, 0};  // no events asked: only a hang-up or an error wakes it
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    // Typed, Ctrl-C would reach a waited child's group, else us.
    if (pid_t child = rescue.child; child > 0) SignalChild(child, SIGINT);
    else kill(getpid(), SIGINT);
  }).detach();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void InstallSignalRescue() {
  static bool once = false;
  if (once) return;
  once = true;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO;
  sa.sa_sigaction = OnSignal;
  for (int sig : kEnding) sigaction(sig, &sa, nullptr);
  for (int sig : kFaults) sigaction(sig, &sa, &previous[sig]);
  std::atexit(GiveBackAtExit);
}

}  // namespace dos::detail
