// Bytes the terminal console sends through a pseudo-terminal, against an
// ncurses peer drawing the same screens through the same harness in the same
// run: a change of one cell and the cursor, a first paint and full repaints
// of the 80 x 25 screen.
//
// A child draws in a pty of 80 x 25 (TERM=xterm-256color); after every step
// it tells the parent, which counts what arrived on the master side since
// the step before.

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/terminal_screens.h"
#include "dos/console.h"
#include "dos/console/backend.h"

namespace {

int stepPipe[2];  // child -> parent: a step is done
int ackPipe[2];   // parent -> child: counted

struct OwnShow {
  void Flush() { dos::FlushScreen(); }
  // As around a child program: the next flush sends every cell.
  void Garbled() {
    dos::detail::CurrentBackend()->BeforeChild();
    dos::detail::CurrentBackend()->AfterChild();
  }
  void Step() {
    char c = 's';
    if (write(stepPipe[1], &c, 1) != 1 || read(ackPipe[0], &c, 1) != 1) _exit(2);
  }
};

[[noreturn]] void OwnChild() {
  unsetenv("DOS_VIDEO_FD");
  unsetenv("DOS_CONSOLE");
  dos::InitConsole();
  OwnShow show;
  bench::RunSteps(show);
  dos::RestoreConsole();
  _exit(0);
}

[[noreturn]] void PeerChild() {
  unsetenv("DOS_VIDEO_FD");
  std::string out = std::to_string(stepPipe[1]), in = std::to_string(ackPipe[0]);
  execl(PEER_EXE, PEER_EXE, out.c_str(), in.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

// The bytes of every step of one child in its own pty.
std::vector<long> Measure(void (*child)()) {
  std::vector<long> steps;
  if (pipe(stepPipe) != 0 || pipe(ackPipe) != 0) return steps;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    std::perror("forkpty");
    return steps;
  }
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    close(stepPipe[0]);
    close(ackPipe[1]);
    child();
    _exit(0);
  }
  close(stepPipe[1]);
  close(ackPipe[0]);
  long count = 0;
  char buf[4096];
  for (;;) {
    pollfd p[2] = {{master, POLLIN, 0}, {stepPipe[0], POLLIN, 0}};
    if (poll(p, 2, 5000) <= 0) break;
    if (p[0].revents & POLLIN) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) count += n;
      continue;  // drain the terminal before looking at the step
    }
    if (p[1].revents & (POLLIN | POLLHUP)) {
      char c;
      if (read(stepPipe[0], &c, 1) != 1) break;
      steps.push_back(count);
      count = 0;
      if (write(ackPipe[1], &c, 1) != 1) break;
    } else if (p[0].revents & (POLLHUP | POLLERR)) {
      break;
    }
  }
  close(stepPipe[0]);
  close(ackPipe[1]);
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  return steps;
}

}  // namespace

int main() {
  std::vector<long> own = Measure(OwnChild);
  std::vector<long> peer = Measure(PeerChild);
  if (own.size() < 9 || peer.size() < 9) {
    std::fprintf(stderr, "a child stopped early (%zu and %zu steps)\n", own.size(), peer.size());
    return 1;
  }
  struct Case {
    const char* what;
    int step;
  } cases[] = {
      {"one cell typed into a field + cursor", 2}, {"one cell in other colours + cursor", 3},
      {"first paint of a form screen", 1},         {"full repaint of the form screen", 5},
      {"the motley screen as a change", 6},        {"full repaint, every cell other colours", 8}};
  std::printf("terminal bytes (xterm-256color, 80 x 25)       ours  ncurses  ratio\n");
  bool ok = true;
  for (const Case& c : cases) {
    long a = own[c.step], b = peer[c.step];
    std::printf("  %-42s %6ld  %7ld  %5.2f\n", c.what, a, b, b > 0 ? double(a) / double(b) : 0.0);
    ok = ok && a <= b;
  }
  std::printf("%s\n", ok ? "goal met: no case above ncurses" : "GOAL MISSED: a case above ncurses");
  return ok ? 0 : 1;
}
