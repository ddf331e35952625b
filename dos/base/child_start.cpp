// The one child start (child_start.h).

#include "dos/base/child_start.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace dos::detail {
namespace {

// The parent's environment with spec.env in place of the same names.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry = *e;
    bool replaced = false;
    for (const std::string& x : extra)
      replaced = replaced || entry.substr(0, entry.find('=') + 1) == x.substr(0, x.find('=') + 1);
    if (!replaced) env.emplace_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> p;
  for (std::string& w : words) p.push_back(w.data());
  p.push_back(nullptr);
  return p;
}

// In the child: standard input, output and error as the spec says. A source
// among 0..2 is first moved above them, so that no dup2 overwrites a
// descriptor that a later one needs.
void SetStreams(const ChildSpec& spec) {
  int source[3] = {spec.input, spec.output, spec.errors};
  int null = -1;
  for (int& s : source)
    if (s == kChildNull) s = null >= 0 ? null : (null = open("/dev/null", O_RDWR | O_CLOEXEC));
  for (int i = 0; i < 3; ++i)
    if (source[i] >= 0 && source[i] < 3 && source[i] != i)
      source[i] = fcntl(source[i], F_DUPFD_CLOEXEC, 3);
  for (int i = 0; i < 3; ++i) {
    if (source[i] == kChildInherit || source[i] < 0) continue;  // no /dev/null: left as it is
    if (source[i] == i) fcntl(i, F_SETFD, 0);
    else dup2(source[i], i);
  }
}

// In the child: the default handling of the signals the parent changed for
// itself, and none blocked.
void ResetSignals() {
  signal(SIGINT, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

Child StartChild(const ChildSpec& spec) {
  Child c;
  if (spec.argv.empty()) {
    c.error = ENOEXEC;
    return c;
  }
  std::vector<std::string> words = spec.argv;
  std::vector<std::string> envWords = ChildEnvironment(spec.env);
  std::vector<char*> argv = Pointers(words), envp = Pointers(envWords);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    c.error = errno;
    return c;
  }
  c.pid = fork();
  if (c.pid == 0) {
    // Its own group: ending it ends whatever it started.
    setpgid(0, 0);
    if (spec.inChild) spec.inChild();
    ResetSignals();
    close(report[0]);
    SetStreams(spec);
    if (spec.dir.empty() || chdir(spec.dir.c_str()) == 0) {
      if (spec.searchPath) execvpe(argv[0], argv.data(), envp.data());
      else execve(argv[0], argv.data(), envp.data());
    }
    int e = errno;
    ssize_t ignored = write(report[1], &e, sizeof e);
    (void)ignored;
    _exit(127);
  }
  int forkError = errno;
  close(report[1]);
  if (c.pid < 0) {
    close(report[0]);
    c.error = forkError;
    return c;
  }
  setpgid(c.pid, c.pid);  // fails harmlessly once the child has done it and run exec
  int e = 0;
  ssize_t got;
  do {
    got = read(report[0], &e, sizeof e);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof e)) {
    WaitForChild(c.pid);
    c.error = e;
  }
  return c;
}

int WaitForChild(pid_t pid) {
  int status = 0;
  pid_t w;
  do {
    w = waitpid(pid, &status, 0);
  } while (w < 0 && errno == EINTR);
  return w == pid ? status : -1;
}

bool ChildEnded(pid_t pid, int& status) {
  pid_t w = waitpid(pid, &status, WNOHANG);
  if (w == pid) return true;
  if (w < 0 && errno != EINTR) {
    status = -1;
    return true;
  }
  return false;
}

}  // namespace dos::detail
