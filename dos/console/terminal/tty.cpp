#include "dos/console/terminal/tty.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "dos/base/host_io.h"
#include "dos/base/signal_rescue.h"
#include "dos/console.h"
#include "dos/console/terminal/terminfo.h"

namespace dos::detail {
namespace {

SignalRescue& rescue = signalRescue;
volatile sig_atomic_t sizeChanged = 0;

void OnResize(int) { sizeChanged = 1; }

void OnEarlyInterrupt(int) { RaiseBreak(); }

}  // namespace

bool TerminalTty::Open(int in, int out) {
  in_ = in;
  out_ = out;
  if (tcgetattr(in_, &rescue.saved) != 0) return false;
  rescue.in = in_;
  rescue.out = out_;
  raw_ = rescue.saved;
  raw_.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | INPCK |
                                         PARMRK | BRKINT);
  raw_.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  // Ctrl-C stays the interrupt signal; NOFLSH keeps the terminal's queues,
  // so what we last sent is still what the terminal shows.
  raw_.c_lflag |= ISIG | NOFLSH;
  raw_.c_cc[VINTR] = 3;
  raw_.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw_.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
  raw_.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
#ifdef VLNEXT
  raw_.c_cc[VLNEXT] = _POSIX_VDISABLE;
#endif
  raw_.c_cc[VMIN] = 1;
  raw_.c_cc[VTIME] = 0;
  static bool once = false;
  if (!once) {
    once = true;
    InstallSignalRescue();
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = OnResize;  // no SA_RESTART: a waiting key read returns and repaints
    sigaction(SIGWINCH, &sa, nullptr);
    WatchHangUp(in_);
    // Until the program installs its break handler, Ctrl-C must not end the
    // process by default with the terminal raw.
    struct sigaction old {};
    if (sigaction(SIGINT, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
      sa.sa_handler = OnEarlyInterrupt;
      sigaction(SIGINT, &sa, nullptr);
    }
  }
  return true;
}

void TerminalTty::SetLeave(const std::string& bytes, bool below) {
  rescue.below = below ? 1 : 0;
  if (bytes.size() <= sizeof rescue.leave) {
    std::memcpy(rescue.leave, bytes.data(), bytes.size());
    rescue.leaveLen = bytes.size();
  }
}

void TerminalTty::EnterRaw() {
  rescue.rawMode = raw_;
  StartKeeper();
  if (tcsetattr(in_, TCSADRAIN, &raw_) == 0) rescue.raw = 1;
}

void TerminalTty::LeaveRaw(bool moveBelow) { GiveBack(moveBelow); }

bool TerminalTty::Raw() const { return rescue.raw != 0; }

void TerminalTty::Size(int* cols, int* rows) const {
  winsize ws{};
  if (ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    *cols = ws.ws_col;
    *rows = ws.ws_row;
    return;
  }
  *cols = terminfo::Num("cols");
  *rows = terminfo::Num("lines");
  if (*cols <= 0) *cols = kScreenCols;
  if (*rows <= 0) *rows = kScreenRows;
}

bool TerminalTty::TakeResize() {
  if (!sizeChanged) return false;
  sizeChanged = 0;
  return true;
}

void TerminalTty::Write(const std::string& bytes) const {
  // The screen is our only channel to the operator: a terminal gone is seen
  // as the end of input, not here.
  if (!bytes.empty()) (void)WriteAll(out_, bytes.data(), bytes.size());
}

void TerminalTty::DropInput() const { tcflush(in_, TCIFLUSH); }

}  // namespace dos::detail
