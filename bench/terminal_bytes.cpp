// Bytes the terminal console sends through a pseudo-terminal: a change of one
// cell and the cursor against a full repaint of the 80 x 25 screen.
//
// A child draws on the console in a pty of 80 x 25 (TERM=xterm-256color);
// after every step it tells the parent, which counts what arrived on the
// master side since the step before.

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/console_backend.h"
#include "dos/text.h"

namespace {

int stepPipe[2];  // child -> parent: a step is done
int ackPipe[2];   // parent -> child: counted

void StepDone() {
  char c = 's';
  if (write(stepPipe[1], &c, 1) != 1) _exit(2);
  if (read(ackPipe[0], &c, 1) != 1) _exit(2);
}

// A screen like the programs': blue ground, light red double frame, a header,
// a form of labels and grey fields, a status line.
void DrawForm() {
  dos::TextBackground(1);
  dos::TextColor(15);
  dos::ClrScr();
  dos::TextColor(12);
  dos::GotoXY(1, 1);
  dos::Write("\xC9" + std::string(78, '\xCD') + "\xBB");
  for (int row = 2; row <= 23; ++row) {
    dos::GotoXY(1, row);
    dos::Write("\xBA");
    dos::GotoXY(80, row);
    dos::Write("\xBA");
  }
  dos::GotoXY(1, 24);
  dos::Write("\xC8" + std::string(78, '\xCD') + "\xBC");
  dos::GotoXY(1, 4);
  dos::Write("\xCC" + std::string(78, '\xCD') + "\xB9");
  dos::TextColor(15);
  dos::GotoXY(3, 2);
  dos::Write("VELM EDV  Softwarekommissionierung V 1.0 (ZORVA)"_cp);
  const char* labels[] = {"Kundennummer",    "Firma",           "Zusatz",     "Straße",
                          "PLZ / Ort",       "Ansprechpartner", "Telefon",    "Telefax",
                          "Diskettenformat", "Lizenznummer",    "Version",    "Betriebssystem",
                          "Netzwerk",        "Bemerkung",       "Bearbeiter", "Datum"};
  for (int i = 0; i < 16; ++i) {
    dos::TextColor(7);
    dos::TextBackground(1);
    dos::GotoXY(4, 6 + i);
    dos::String label(dos::FromUtf8(labels[i]));
    dos::Write(label);
    dos::WriteBlanks(18 - label.Length());
    dos::Write(": ");
    dos::TextBackground(7);
    dos::TextColor(0);
    dos::WriteBlanks(40);
  }
  dos::TextBackground(1);
  dos::TextColor(12);
  dos::GotoXY(3, 23);
  dos::Write("Bitte die Kundendaten eingeben. Weiter mit Enter, Ende mit Esc."_cp);
  dos::GotoXY(26, 6);
}

// The worst case: every cell in other colours than its neighbour.
void DrawMotley() {
  for (int row = 1; row <= 24; ++row) {
    dos::GotoXY(1, row);
    for (int col = 1; col <= 80; ++col) {
      dos::TextColor((row + col) % 16);
      dos::TextBackground((row * 3 + col) % 8);
      dos::Write(static_cast<char>(col % 2 ? '\xB1' : 'a' + col % 26));
    }
  }
}

void FullRepaint() {
  dos::detail::CurrentBackend()->BeforeChild();
  dos::detail::CurrentBackend()->AfterChild();
  StepDone();  // the hand-over itself is not counted
  dos::FlushScreen();
  StepDone();
}

[[noreturn]] void Child() {
  setenv("TERM", "xterm-256color", 1);
  unsetenv("DOS_VIDEO_FD");
  unsetenv("DOS_CONSOLE");
  dos::InitConsole();
  dos::FlushScreen();
  StepDone();  // start-up
  DrawForm();
  dos::FlushScreen();
  StepDone();  // 1: first paint of the form
  dos::TextBackground(7);
  dos::TextColor(0);
  dos::Write("4");
  dos::FlushScreen();
  StepDone();  // 2: one character typed into a field
  dos::TextBackground(1);
  dos::TextColor(14);
  dos::GotoXY(70, 12);
  dos::Write("X");
  dos::GotoXY(26, 7);
  dos::FlushScreen();
  StepDone();     // 3: one cell in other colours elsewhere, cursor moved
  FullRepaint();  // 4, 5
  DrawMotley();
  dos::FlushScreen();
  StepDone();     // 6: the motley screen as a change
  FullRepaint();  // 7, 8
  dos::RestoreConsole();
  _exit(0);
}

}  // namespace

int main() {
  if (pipe(stepPipe) != 0 || pipe(ackPipe) != 0) return 1;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    std::perror("forkpty");
    return 1;
  }
  if (pid == 0) Child();
  close(stepPipe[1]);
  close(ackPipe[0]);

  std::vector<long> steps;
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
  int status = 0;
  waitpid(pid, &status, 0);
  if (steps.size() < 9) {
    std::fprintf(stderr, "the child stopped early (%zu steps)\n", steps.size());
    return 1;
  }
  long oneCell = steps[2];
  long oneCellColours = steps[3];
  long firstPaint = steps[1];
  long fullRepaint = steps[5];
  long motleyRepaint = steps[8];
  std::printf("terminal bytes (xterm-256color, 80 x 25)\n");
  std::printf("  one cell typed into a field + cursor:   %5ld bytes (goal < 64)\n", oneCell);
  std::printf("  one cell in other colours + cursor:     %5ld bytes (goal < 64)\n", oneCellColours);
  std::printf("  first paint of a form screen:           %5ld bytes\n", firstPaint);
  std::printf("  full repaint of the form screen:        %5ld bytes (goal < 12288)\n", fullRepaint);
  std::printf("  full repaint, every cell other colours: %5ld bytes (worst case)\n", motleyRepaint);
  bool ok = oneCell < 64 && oneCellColours < 64 && fullRepaint < 12288;
  std::printf("%s\n", ok ? "goals met" : "GOALS MISSED");
  return ok ? 0 : 1;
}
