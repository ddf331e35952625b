// The ncurses peer of the terminal-bytes benchmark: the same screens, drawn
// on the headless DOS console and shown through ncurses' own screen update.
// Started by bench_terminal_bytes in a pty, with the descriptors of its step
// pipes as arguments.

#include <unistd.h>

#include <clocale>
#include <cstdlib>

#include "bench/terminal_screens.h"
#include "dos/console/backend.h"
#include "dos/cp437.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace {

int stepFd = -1, ackFd = -1;

int AnsiColour(int dos) { return (dos & 0x0A) | ((dos & 1) << 2) | ((dos >> 2) & 1); }

struct NcursesShow {
  void Flush() {
    const dos::detail::VideoState& v = *dos::detail::CurrentVideo();
    for (int y = 0; y < dos::kScreenRows; ++y) {
      for (int x = 0; x < dos::kScreenCols; ++x) {
        const dos::Cell& c = v.cells[y][x];
        wchar_t wch[2] = {static_cast<wchar_t>(dos::Cp437ToUnicode(c.ch)), 0};
        cchar_t cc;
        setcchar(&cc, wch, A_NORMAL, static_cast<short>(1 + (c.attr & 0x7F)), nullptr);
        mvadd_wch(y, x, &cc);
      }
    }
    move(v.cursorY - 1, v.cursorX - 1);
    refresh();
  }
  void Garbled() { clearok(curscr, TRUE); }
  void Step() {
    char c = 's';
    if (write(stepFd, &c, 1) != 1 || read(ackFd, &c, 1) != 1) _exit(2);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  stepFd = std::atoi(argv[1]);
  ackFd = std::atoi(argv[2]);
  std::setlocale(LC_ALL, "C.UTF-8");
  setenv("DOS_CONSOLE", "headless", 1);
  dos::InitConsole();
  initscr();
  start_color();
  for (int attr = 0; attr < 128; ++attr)
    init_pair(static_cast<short>(1 + attr), static_cast<short>(AnsiColour(attr & 15)),
              static_cast<short>(AnsiColour((attr >> 4) & 7)));
  NcursesShow show;
  bench::RunSteps(show);
  endwin();
  return 0;
}
