// The terminal console: the video memory shown in a Linux terminal.
//
// Our own renderer over terminfo capabilities: a copy of what was last sent
// is kept, and a flush sends only the cells that differ, moving the cursor
// only where it has to and changing colours only where they change. The
// terminal is never cleared at start and the alternate screen is never used,
// so a child paints over its parent's picture and the last picture stays
// visible after the program ends, as on the PC.
//
// Raw mode keeps the interrupt signal (Ctrl-C raises SIGINT at once, also
// while the program is busy), but Ctrl-Z and Ctrl-\ are plain keys: a
// job-control stop would leave the terminal raw behind the shell.
//
// A terminal that shrinks below 80 x 25 while the program runs shows a
// one-line notice instead of a broken picture until it grows again.

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "dos/console_backend.h"
#include "dos/cp437.h"
#include "dos/terminal_keys.h"
#include "dos/terminfo.h"

namespace dos::detail {
namespace {

using Clock = std::chrono::steady_clock;

// How long a lone Esc waits for the rest of a sequence.
constexpr auto kEscTimeout = std::chrono::milliseconds(25);

// What a signal handler or the exit needs to give the terminal back: plain
// data, touched only with async-signal-safe calls.
struct TerminalRescue {
  volatile sig_atomic_t raw = 0;
  int in = -1;
  int out = -1;
  termios saved{};
  char leave[128] = {};  // attributes off, cursor on and below the picture
  std::size_t leaveLen = 0;
};
TerminalRescue rescue;
volatile sig_atomic_t sizeChanged = 0;
struct sigaction faultActions[NSIG];

void WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // the terminal is gone; nothing left to show
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Async-signal-safe.
void LeaveRaw(bool moveBelow) {
  if (!rescue.raw) return;
  rescue.raw = 0;
  if (moveBelow) WriteAll(rescue.out, rescue.leave, rescue.leaveLen);
  tcsetattr(rescue.in, TCSADRAIN, &rescue.saved);
}

void LeaveRawAtExit() {
  LeaveRaw(true);
}

void OnTerminate(int sig) {
  LeaveRaw(true);
  signal(sig, SIG_DFL);
  raise(sig);  // delivered when the handler returns: the conventional status
}

// A crash: give the terminal back, then let the previous handler (the
// sanitizers' report, or the default core dump) take the signal again.
void OnFault(int sig) {
  LeaveRaw(true);
  sigaction(sig, &faultActions[sig], nullptr);
}

void OnResize(int) {
  sizeChanged = 1;
}

void OnEarlyInterrupt(int) {
  RaiseBreak();
}

void InstallSignals() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnTerminate;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  sa.sa_handler = OnResize;  // no SA_RESTART: a waiting key read returns and repaints
  sigaction(SIGWINCH, &sa, nullptr);
  // Until the program installs its break handler, Ctrl-C must not end the
  // process by default with the terminal raw.
  struct sigaction old {};
  if (sigaction(SIGINT, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
    sa.sa_handler = OnEarlyInterrupt;
    sigaction(SIGINT, &sa, nullptr);
  }
  sa.sa_handler = OnFault;
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
    sigaction(sig, &sa, &faultActions[sig]);
}

[[noreturn]] void Refuse(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::exit(1);
}

// DOS colours count blue as bit 0, ANSI counts red: swap bits 0 and 2.
int AnsiColour(int dos) {
  return (dos & 0x0A) | ((dos & 1) << 2) | ((dos >> 2) & 1);
}

// Glyphs that a terminal might draw two columns wide (ambiguous width): after
// one of them the cursor is placed again.
bool SureWidth(char32_t cp) {
  return cp < 0x2000 || (cp >= 0x2500 && cp < 0x2600);
}

class TerminalBackend : public ConsoleBackend {
 public:
  explicit TerminalBackend(bool inheritedScreen) {
    in_ = STDIN_FILENO;
    out_ = isatty(STDOUT_FILENO) ? STDOUT_FILENO : STDIN_FILENO;
    std::string error;
    if (!terminfo::Load(out_, &error))
      Refuse("This program cannot use the terminal: " + error + ".");
    cup_ = terminfo::Str("cup");
    if (cup_.empty())
      Refuse("This program cannot use the terminal: it cannot position the cursor (TERM=" +
             std::string(std::getenv("TERM") ? std::getenv("TERM") : "") + ").");
    sgr0_ = terminfo::Str("sgr0");
    bold_ = terminfo::Str("bold");
    blink_ = terminfo::Str("blink");
    bel_ = terminfo::Str("bel");
    if (bel_.empty()) bel_.assign(1, '\a');  // not = "\a": GCC 12 -O3 warns falsely
    cnorm_ = terminfo::Str("cnorm");
    clear_ = terminfo::Str("clear");
    colours_ = terminfo::Str("setaf").empty() || terminfo::Str("setab").empty()
                   ? 0
                   : terminfo::Num("colors");
    lastColumnScrolls_ = terminfo::Flag("am") && !terminfo::Flag("xenl");
    QuerySize();
    if (TooSmall())
      Refuse("This program needs a terminal of at least 80 x 25 characters; this one has " +
             std::to_string(cols_) + " x " + std::to_string(rows_) + ".");
    if (tcgetattr(in_, &rescue.saved) != 0) Refuse("This program cannot set the terminal's mode.");
    rescue.in = in_;
    rescue.out = out_;
    std::string leave = sgr0_ + cnorm_ + terminfo::Param("cup", kScreenRows - 1, 0) + "\r\n";
    if (leave.size() <= sizeof rescue.leave) {
      std::memcpy(rescue.leave, leave.data(), leave.size());
      rescue.leaveLen = leave.size();
    }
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
      InstallSignals();
      std::atexit(LeaveRawAtExit);
    }
    EnterRaw();
    // A child of the suite starts on the picture its parent left.
    if (inheritedScreen && CurrentVideo() != nullptr) {
      std::memcpy(sent_, CurrentVideo()->cells, sizeof sent_);
      repaint_ = false;
    }
    inherited_ = inheritedScreen;
  }

  ~TerminalBackend() override {
    Restore();
  }

  void Flush(const VideoState& v) override {
    if (restored_ || !rescue.raw) return;
    if (sizeChanged) {
      sizeChanged = 0;
      QuerySize();
      repaint_ = true;
      clearFirst_ = true;  // the terminal may have reflowed or moved what it showed
      noticeShown_ = false;
    }
    std::string out;
    if (TooSmall()) {
      if (!noticeShown_) {
        std::string notice = "Terminal too small: 80 x 25 needed";
        if (cols_ > 0 && notice.size() > static_cast<std::size_t>(cols_)) notice.resize(cols_);
        out = sgr0_ + clear_ + terminfo::Param("cup", 0, 0) + notice;
        Send(out);
        noticeShown_ = true;
        ForgetTerminalState();
        repaint_ = true;
        clearFirst_ = true;
      }
      return;
    }
    noticeShown_ = false;
    if (clearFirst_) {
      out += sgr0_ + clear_;
      ForgetTerminalState();
      clearFirst_ = false;
    }
    for (int y = 0; y < kScreenRows; ++y) {
      for (int x = 0; x < kScreenCols; ++x) {
        const Cell& c = v.cells[y][x];
        if (!repaint_ && c == sent_[y][x]) continue;
        // Writing the very last cell would scroll a terminal without the
        // delayed wrap; that cell is left out there.
        if (lastColumnScrolls_ && x == cols_ - 1 && y == rows_ - 1) continue;
        MoveTo(out, x, y);
        SetAttr(out, c.attr);
        Glyph(out, c.ch);
        sent_[y][x] = c;
      }
    }
    repaint_ = false;
    int cx = std::clamp(v.cursorX, 1, kScreenCols) - 1;
    int cy = std::clamp(v.cursorY, 1, kScreenRows) - 1;
    MoveTo(out, cx, cy);
    Send(out);
  }

  bool KeyAvailable() override {
    if (!decoder_.HasCode() && !ended_) {
      // Asked again at once after a "no": the program waits in a loop; let
      // that wait block here briefly instead of spinning.
      auto now = Clock::now();
      int wait = lastNoKey_ && now - *lastNoKey_ < std::chrono::milliseconds(5) ? 20 : 0;
      if (Pump(wait) == -1) ended_ = true;
      if (!decoder_.HasCode())
        lastNoKey_ = Clock::now();
      else
        lastNoKey_.reset();
    }
    return decoder_.HasCode() || ended_;
  }

  int ReadCode() override {
    for (;;) {
      if (decoder_.HasCode()) return decoder_.PopCode();
      if (ended_) return -1;
      int r = Pump(-1);
      if (r == -2) return -2;
      if (r == -1) {
        ended_ = true;
        decoder_.Timeout();
      }
    }
  }

  void DropKeys() override {
    tcflush(in_, TCIFLUSH);
    decoder_.Clear();
  }

  void Bell() override {
    Send(bel_);
  }
  // The PC speaker's tones have no counterpart on a terminal.
  void Sound(int) override {}
  void NoSound() override {}

  void Delay(int ms) override {
    if (ms <= 0) return;
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

  void BeforeChild() override {
    if (restored_) return;
    if (CurrentVideo() != nullptr) Flush(*CurrentVideo());
    Send(sgr0_ + cnorm_);
    ForgetTerminalState();
    LeaveRaw(false);
  }

  void AfterChild() override {
    if (restored_) return;
    EnterRaw();
    QuerySize();
    ForgetTerminalState();
    repaint_ = true;
  }

  void Restore() override {
    if (restored_) return;
    restored_ = true;
    if (!rescue.raw) return;
    // A child of the suite hands the picture back to its parent, which
    // repaints; a program started from the shell leaves the prompt below it.
    if (inherited_) {
      Send(sgr0_ + cnorm_);
      LeaveRaw(false);
    } else {
      LeaveRaw(true);
    }
  }

 private:
  void EnterRaw() {
    if (tcsetattr(in_, TCSADRAIN, &raw_) == 0) rescue.raw = 1;
  }

  void QuerySize() {
    winsize ws{};
    if (ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      cols_ = ws.ws_col;
      rows_ = ws.ws_row;
    } else {
      cols_ = terminfo::Num("cols");
      rows_ = terminfo::Num("lines");
      if (cols_ <= 0) cols_ = kScreenCols;
      if (rows_ <= 0) rows_ = kScreenRows;
    }
  }
  bool TooSmall() const {
    return cols_ < kScreenCols || rows_ < kScreenRows;
  }

  void ForgetTerminalState() {
    curX_ = curY_ = -1;
    termAttr_ = -1;
  }

  void Send(const std::string& s) {
    if (!s.empty()) WriteAll(out_, s.data(), s.size());
  }

  // Moves the terminal cursor to column x, row y (0-based) as cheaply as the
  // terminal allows: re-sending a short unchanged run in the same colours, a
  // line end to the next row's start, or a cursor address.
  void MoveTo(std::string& out, int x, int y) {
    if (curX_ == x && curY_ == y) return;
    std::string cup = terminfo::Param("cup", y, x);
    if (curY_ == y && curX_ >= 0 && x > curX_ && x - curX_ <= 4) {
      std::string run;
      bool ok = true;
      for (int i = curX_; i < x && ok; ++i) {
        char32_t cp = Cp437ToUnicode(sent_[y][i].ch);
        ok = sent_[y][i].attr == termAttr_ && SureWidth(cp);
        AppendUtf8(run, cp);
      }
      if (ok && run.size() < cup.size()) {
        out += run;
        curX_ = x;
        return;
      }
    }
    if (x == 0 && curY_ >= 0 && y == curY_ + 1) {
      out += "\r\n";  // never at the bottom: y is a picture row below the current one
    } else {
      out += cup;
    }
    curX_ = x;
    curY_ = y;
  }

  void SetAttr(std::string& out, std::uint8_t attr) {
    if (attr == termAttr_) return;
    int fg = attr & 0x0F;
    int bg = (attr >> 4) & 0x07;
    bool blink = (attr & 0x80) != 0 && !blink_.empty();
    bool bold = colours_ < 16 && fg >= 8 && !bold_.empty();
    int fgAnsi = colours_ >= 16 ? AnsiColour(fg) : AnsiColour(fg & 7);
    int bgAnsi = AnsiColour(bg);
    bool fresh = termAttr_ < 0 || (termBold_ && !bold) || (termBlink_ && !blink);
    if (fresh) {
      out += sgr0_;
      termBold_ = termBlink_ = false;
    }
    if (bold && !termBold_) out += bold_;
    if (blink && !termBlink_) out += blink_;
    termBold_ = bold;
    termBlink_ = blink;
    if (colours_ >= 8) {
      if (fresh || fgAnsi != termFg_) out += terminfo::Param("setaf", fgAnsi);
      if (fresh || bgAnsi != termBg_) out += terminfo::Param("setab", bgAnsi);
    }
    termFg_ = fgAnsi;
    termBg_ = bgAnsi;
    termAttr_ = attr;
  }

  void Glyph(std::string& out, std::uint8_t ch) {
    char32_t cp = Cp437ToUnicode(ch);
    AppendUtf8(out, cp);
    if (!SureWidth(cp)) {
      curX_ = curY_ = -1;
    } else if (curX_ + 1 >= cols_) {
      // At the terminal's last column the cursor waits to wrap; where it is
      // then depends on the terminal.
      curX_ = -1;
      if (lastColumnScrolls_) curY_ = -1;
    } else {
      ++curX_;
    }
  }

  // Reads what the terminal sent, waiting at most timeoutMs (-1: until
  // something comes), and decides a lone Esc once its time is up.
  // 0: fine, -1: the terminal has gone, -2: a signal came.
  int Pump(int timeoutMs) {
    if (decoder_.Pending()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(lastByte_ + kEscTimeout -
                                                                        Clock::now())
                      .count();
      if (left <= 0) {
        decoder_.Timeout();
        return 0;
      }
      if (timeoutMs < 0 || timeoutMs > left) timeoutMs = static_cast<int>(left) + 1;
    }
    pollfd p{in_, POLLIN, 0};
    int r = poll(&p, 1, timeoutMs);
    if (r < 0) return errno == EINTR ? -2 : -1;
    if (r == 0) {
      if (decoder_.Pending() && Clock::now() - lastByte_ >= kEscTimeout) decoder_.Timeout();
      return 0;
    }
    unsigned char buf[256];
    ssize_t n = read(in_, buf, sizeof buf);
    if (n < 0) return errno == EINTR ? -2 : (errno == EAGAIN ? 0 : -1);
    if (n == 0) return -1;
    for (ssize_t i = 0; i < n; ++i) decoder_.Feed(buf[i]);
    lastByte_ = Clock::now();
    return 0;
  }

  int in_ = STDIN_FILENO;
  int out_ = STDOUT_FILENO;
  termios raw_{};
  std::string cup_, sgr0_, bold_, blink_, bel_, cnorm_, clear_;
  int colours_ = 0;
  bool lastColumnScrolls_ = false;
  int cols_ = kScreenCols, rows_ = kScreenRows;

  Cell sent_[kScreenRows][kScreenCols]{};
  bool repaint_ = true;
  bool clearFirst_ = false;
  bool noticeShown_ = false;
  bool inherited_ = false;
  bool restored_ = false;
  int curX_ = -1, curY_ = -1;
  int termAttr_ = -1;
  int termFg_ = -1, termBg_ = -1;
  bool termBold_ = false, termBlink_ = false;

  TerminalKeyDecoder decoder_;
  Clock::time_point lastByte_{};
  std::optional<Clock::time_point> lastNoKey_;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<ConsoleBackend> MakeTerminalBackend(bool inheritedScreen) {
  return std::make_unique<TerminalBackend>(inheritedScreen);
}

}  // namespace dos::detail
