// The one child start (child_start.h).

#include "dos/base/child_start.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace dos::detail {
namespace {

struct Guarded {
  pid_t child, guard, owner;  // owner: the process that started both
};
std::vector<Guarded> guards;

// Runs at a normal end: children left running (a printer command given the
// end of its job) run on, as they would without guards.
void ReleaseAllGuards() {
  while (!guards.empty()) ReleaseGuard(guards.back().child);
}

// What the guard knows of a process: its pid, and its start time, so that
// a pid used again by another process is never taken for it.
struct Known {
  pid_t pid;
  unsigned long long start;
};
constexpr int kMostKnown = 1024;

// Async-signal-safe (the guard is a fork of a program that may have
// threads): the parent and start time of pid from /proc, false once it is
// gone.
bool ReadStat(pid_t pid, pid_t& parent, unsigned long long& start) {
  char path[32] = "/proc/";
  char digits[16];
  int n = 0;
  for (pid_t p = pid; p > 0 && n < 15; p /= 10) digits[n++] = static_cast<char>('0' + p % 10);
  int at = 6;
  while (n > 0) path[at++] = digits[--n];
  std::memcpy(path + at, "/stat", 6);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  ssize_t got = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (got <= 0) return false;
  buf[got] = 0;
  // After the name in parentheses (which may hold anything): the state, the
  // parent, and from there the 19th field, the start time.
  char* p = nullptr;
  for (char* c = buf; *c != 0; ++c)
    if (*c == ')') p = c;
  if (p == nullptr) return false;
  int field = 2;  // p is at the end of field 2
  unsigned long long value = 0;
  bool inValue = false;
  parent = 0;
  for (++p; *p != 0; ++p) {
    if (*p == ' ') {
      if (inValue && field == 4) parent = static_cast<pid_t>(value);
      if (inValue && field == 22) {
        start = value;
        return true;
      }
      inValue = false;
      continue;
    }
    if (!inValue) {
      ++field;
      value = 0;
      inValue = true;
      if (field == 3 && *p == 'Z') return false;  // a zombie has ended
    }
    if (*p >= '0' && *p <= '9') value = value * 10 + static_cast<unsigned>(*p - '0');
  }
  return false;
}

bool StillThere(const Known& k) {
  pid_t parent;
  unsigned long long start = 0;
  return ReadStat(k.pid, parent, start) && start == k.start;
}

// Async-signal-safe. Adds to known every process below root by its parents,
// also those that left root's group or session (setsid); a process whose
// parent ended in between is found no more.
void FindDescendants(pid_t root, Known* known, int& count) {
  int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  // Rounds until no new one is found: a child may be listed before its parent.
  for (bool grew = true; grew;) {
    grew = false;
    lseek(dir, 0, SEEK_SET);
    char buf[4096];
    long n;
    while ((n = syscall(SYS_getdents64, dir, buf, sizeof buf)) > 0) {
      for (long off = 0; off < n;) {
        auto* d = reinterpret_cast<struct dirent64*>(buf + off);
        off += d->d_reclen;
        pid_t pid = 0;
        for (const char* c = d->d_name; *c != 0; ++c)
          pid = *c >= '0' && *c <= '9' ? pid * 10 + (*c - '0') : -1;
        if (pid <= 0) continue;
        bool seen = pid == root;
        for (int i = 0; i < count && !seen; ++i) seen = known[i].pid == pid;
        pid_t parent = 0;
        unsigned long long start = 0;
        if (seen || !ReadStat(pid, parent, start)) continue;
        bool ours = parent == root;
        for (int i = 0; i < count && !ours; ++i) ours = known[i].pid == parent;
        if (ours && count < kMostKnown) {
          known[count++] = {pid, start};
          grew = true;
        }
      }
    }
  }
  close(dir);
}

}  // namespace

void AwaitParentsEnd(pid_t parent, int keep) {
  setpgid(0, 0);  // out of reach of what is sent to the parent's or the child's job
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  if (keep > 0) close_range(0, static_cast<unsigned>(keep) - 1, 0);
  close_range(keep < 0 ? 0 : static_cast<unsigned>(keep) + 1, ~0U, 0);
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, SIGUSR1);
  sigprocmask(SIG_SETMASK, &wake, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGUSR1);
  int sig = 0;
  if (getppid() == parent) sigwait(&wake, &sig);
}

namespace {

// The guard (child_start.h). It waits for its parent's end, told by the
// kernel (PR_SET_PDEATHSIG), or for its own when it is released. Then it
// hangs up the child's group and every process below the child (one that
// left the group with setsid too), and kills what is left of them after 2 s.
[[noreturn]] void Guard(pid_t parent, pid_t group) {
  AwaitParentsEnd(parent, -1);
  static Known known[kMostKnown];
  int count = 0;
  FindDescendants(group, known, count);
  kill(-group, SIGHUP);
  kill(-group, SIGCONT);  // a stopped member takes the hang-up only when it goes on
  for (int i = 0; i < count; ++i) {
    if (!StillThere(known[i])) continue;
    kill(known[i].pid, SIGHUP);
    kill(known[i].pid, SIGCONT);
  }
  auto anyLeft = [&] {
    if (kill(-group, 0) == 0) return true;
    for (int i = 0; i < count; ++i)
      if (StillThere(known[i])) return true;
    return false;
  };
  for (int i = 0; i < 200 && anyLeft(); ++i) {
    if (i % 10 == 9) FindDescendants(group, known, count);  // started since
    struct timespec tick {
      0, 10000000
    };
    nanosleep(&tick, nullptr);
  }
  kill(-group, SIGKILL);
  for (int i = 0; i < count; ++i)
    if (StillThere(known[i])) kill(known[i].pid, SIGKILL);
  _exit(0);
}

void StartGuard(pid_t child) {
  static bool registered = false;
  if (!registered) std::atexit(ReleaseAllGuards);
  registered = true;
  pid_t parent = getpid();
  pid_t g = fork();
  if (g == 0) Guard(parent, child);
  if (g > 0) guards.push_back({child, g, parent});
}

// The parent's environment with setup.env in place of the same names.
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

// In the child: standard input, output and error as the setup asks. A source
// among 0..2 is first moved above them, so that no dup2 overwrites a
// descriptor that a later one needs.
void SetStreams(const ChildSetup& setup) {
  int source[3] = {setup.input, setup.output, setup.errors};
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

// What a read of one value from fd gives, again after a signal: its size,
// or less.
ssize_t ReadWhole(int fd, void* value, std::size_t size) {
  ssize_t got;
  do {
    got = read(fd, value, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

// The child's side of the start, up to exec; a failed one reports its errno.
[[noreturn]] void RunChild(const ChildSetup& setup, char** argv, char** envp, const int report[2],
                           const int go[2]) {
  // Its own group: ending it ends whatever it started.
  setpgid(0, 0);
  if (setup.inChild) setup.inChild();
  ResetSignals();
  close(report[0]);
  close(go[1]);
  SetStreams(setup);
  // Not before the guard stands; a parent gone meanwhile ends the start.
  char ok = 0;
  if (ReadWhole(go[0], &ok, 1) != 1) _exit(127);
  if (setup.dir.empty() || chdir(setup.dir.c_str()) == 0) {
    if (setup.searchPath) execvpe(argv[0], argv, envp);
    else execve(argv[0], argv, envp);
  }
  int e = errno;
  ssize_t ignored = write(report[1], &e, sizeof e);
  (void)ignored;
  _exit(127);
}

}  // namespace

Child StartChild(const ChildSetup& setup) {
  Child c;
  if (setup.argv.empty()) {
    c.error = ENOEXEC;
    return c;
  }
  std::vector<std::string> words = setup.argv;
  std::vector<std::string> envWords = ChildEnvironment(setup.env);
  std::vector<char*> argv = Pointers(words), envp = Pointers(envWords);
  int report[2], go[2];  // the exec's report; the go once the guard stands
  if (pipe2(report, O_CLOEXEC) != 0) {
    c.error = errno;
    return c;
  }
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, go) != 0) {
    c.error = errno;
    close(report[0]);
    close(report[1]);
    return c;
  }
  c.pid = fork();
  if (c.pid == 0) RunChild(setup, argv.data(), envp.data(), report, go);
  int forkError = errno;
  close(report[1]);
  close(go[0]);
  if (c.pid < 0) {
    close(report[0]);
    close(go[1]);
    c.error = forkError;
    return c;
  }
  setpgid(c.pid, c.pid);  // the child does it too, whichever runs first
  StartGuard(c.pid);
  ssize_t sent = send(go[1], "g", 1, MSG_NOSIGNAL);  // a child gone already is no fault of ours
  (void)sent;
  close(go[1]);
  int e = 0;
  ssize_t got = ReadWhole(report[0], &e, sizeof e);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof e)) {
    (void)WaitForChild(c.pid);  // reaps the child whose exec failed: e says why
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
  ReleaseGuard(pid);
  return w == pid ? status : -1;
}

bool ChildEnded(pid_t pid, int& status) {
  pid_t w = waitpid(pid, &status, WNOHANG);
  if (w != pid && !(w < 0 && errno != EINTR)) return false;
  if (w != pid) status = -1;
  ReleaseGuard(pid);
  return true;
}

void ReleaseGuard(pid_t pid) {
  for (auto it = guards.begin(); it != guards.end(); ++it) {
    if (it->child != pid) continue;
    pid_t g = it->guard, owner = it->owner;
    guards.erase(it);
    if (owner != getpid()) return;  // a fork's copy: the guard is its parent's
    kill(g, SIGKILL);
    while (waitpid(g, nullptr, 0) < 0 && errno == EINTR) {
    }
    return;
  }
}

}  // namespace dos::detail
