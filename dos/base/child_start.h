// Inside the layer: the one way a host program is started, for the program
// start, the command printer and the pdf printer's helpers.
//
// The child runs argv in a process group of its own (so that ending it ends
// whatever it started), with the default handling of SIGINT and SIGPIPE and
// no blocked signals, whatever the parent set up for itself. Its standard
// input, output and error are each a descriptor of the parent's, /dev/null or
// the parent's own. The start returns once the child has run exec or failed
// to: a failed exec (or chdir) reports its errno through a pipe that a
// successful exec closes unseen, and the child is reaped.
//
// The child's group never outlives us, however we end (SIGKILL included): a
// guard, a small process of ours outside the group, learns of our end from
// the kernel (PR_SET_PDEATHSIG), hangs the group up (SIGHUP, then SIGCONT),
// and every process below the child by its parents too (one that left the
// group with setsid), and kills what is left of them 2 s later. The child runs exec only once its
// guard is there. Whoever reaps the child with a waitpid of its own, or lets
// it run on without us, releases the guard (ReleaseGuard); WaitForChild and
// ChildEnded do so themselves, and a normal exit releases every guard. The
// kernel ties the guard to the thread that started the child: start children
// from a thread that lives as long as they do.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace dos::detail {

// A standard stream of the child: a descriptor of the parent's, or one of these.
constexpr int kChildNull = -1;     // /dev/null
constexpr int kChildInherit = -2;  // the parent's own

struct ChildSetup {
  std::vector<std::string> argv;  // argv[0]: the program
  bool searchPath = false;        // argv[0] without a slash is looked for on PATH
  int input = kChildNull;
  int output = kChildNull;
  int errors = kChildNull;        // the message file (printers/printer.h), or as above
  std::string dir;                // working directory, "" = the parent's
  std::vector<std::string> env;   // "NAME=value" in place of or beside the parent's
  std::function<void()> inChild;  // run in the child before exec, after its group is made
};

struct Child {
  pid_t pid = -1;  // > 0 once forked; a failed start has been reaped already
  int error = 0;   // 0 when exec ran, otherwise errno of the pipe, fork, chdir or exec
  bool Started() const { return pid > 0 && error == 0; }
};

[[nodiscard]] Child StartChild(const ChildSetup& setup);

// Waits for pid to end, again after a signal. The status, or -1 when pid is
// not (or no longer) our child.
[[nodiscard]] int WaitForChild(pid_t pid);

// Without waiting: true with its status once pid has ended (or is lost,
// status -1).
[[nodiscard]] bool ChildEnded(pid_t pid, int& status);

// After the child pid has been reaped, or when it is let go to run on after
// us: its guard is ended.
void ReleaseGuard(pid_t pid);

// For a watcher just forked from parent (the guard, the terminal's mode
// keeper): leaves the parent's job, takes the default for every signal,
// closes every descriptor but keep (-1 for none), so that it holds no pipe
// of ours open, and sleeps until SIGUSR1: the parent's end, told by the
// kernel (PR_SET_PDEATHSIG), or a release.
void AwaitParentsEnd(pid_t parent, int keep);

}  // namespace dos::detail
