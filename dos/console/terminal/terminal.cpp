// The terminal console: the video memory shown in a Linux terminal.
//
// Three parts, composed here: the tty (raw mode, restore, signals), the
// painter (what changed into bytes) and the input pump (bytes into key
// codes). The terminal is never cleared at start and the alternate screen is
// never used, so a child paints over its parent's picture and the last
// picture stays visible after the program ends, as on the PC.
//
// A terminal that shrinks below 80 x 25 while the program runs shows a
// one-line notice instead of a broken picture until it grows again.

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dos/console/backend.h"
#include "dos/console/terminal/input.h"
#include "dos/console/terminal/painter.h"
#include "dos/console/terminal/terminfo.h"
#include "dos/console/terminal/tty.h"
#include "dos/site_tools.h"

namespace dos::detail {
namespace {

[[noreturn]] void Refuse(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::exit(1);
}

class TerminalBackend : public ConsoleBackend {
 public:
  explicit TerminalBackend(bool inheritedScreen)
      : out_(isatty(STDOUT_FILENO) ? STDOUT_FILENO : STDIN_FILENO),
        caps_(LoadCaps(out_)),
        painter_(caps_),
        input_(STDIN_FILENO) {
    if (caps_.cup.empty())
      Refuse("This program cannot use the terminal: it cannot position the cursor (TERM=" +
             std::string(std::getenv("TERM") ? std::getenv("TERM") : "") + ").");
    sgr0_ = terminfo::Out(caps_.sgr0);
    cnorm_ = terminfo::Out(terminfo::Str("cnorm"));
    clear_ = terminfo::Out(terminfo::Str("clear"));
    bel_ = terminfo::Out(terminfo::Str("bel"));
    if (bel_.empty()) bel_.assign(1, '\a');  // not = "\a": GCC 12 -O3 warns falsely
    if (!tty_.Open(STDIN_FILENO, out_)) Refuse("This program cannot set the terminal's mode.");
    QuerySize();
    if (TooSmall())
      Refuse("This program needs a terminal of at least 80 x 25 characters; this one has " +
             std::to_string(cols_) + " x " + std::to_string(rows_) + ".");
    // A child of the suite hands the picture back to its parent, which
    // repaints; a program started from the shell leaves the prompt below it.
    tty_.SetLeave(sgr0_ + cnorm_ + terminfo::Out(caps_.cup, kScreenRows - 1, 0) + "\r\n",
                  !inheritedScreen);
    tty_.EnterRaw();
    // A child of the suite starts on the picture its parent left.
    if (inheritedScreen && CurrentVideo() != nullptr) painter_.Assume(CurrentVideo()->cells);
    inherited_ = inheritedScreen;
  }

  ~TerminalBackend() override { Restore(); }

  void Flush(const VideoState& v) override {
    if (restored_ || !tty_.Raw()) return;
    if (tty_.TakeResize()) {
      QuerySize();
      painter_.RepaintAll();
      clearFirst_ = true;  // the terminal may have reflowed or moved what it showed
      noticeShown_ = false;
    }
    if (TooSmall()) {
      if (!noticeShown_) {
        std::string notice = "Terminal too small: 80 x 25 needed";
        if (cols_ > 0 && notice.size() > static_cast<std::size_t>(cols_)) notice.resize(cols_);
        tty_.Write(sgr0_ + clear_ + terminfo::Out(caps_.cup, 0, 0) + notice);
        noticeShown_ = true;
        painter_.ForgetTerminalState();
        painter_.RepaintAll();
        clearFirst_ = true;
      }
      return;
    }
    noticeShown_ = false;
    std::string out;
    if (clearFirst_) {
      out = sgr0_ + clear_;
      painter_.ForgetTerminalState();
      clearFirst_ = false;
    }
    out += painter_.Paint(v.cells, v.cursorX, v.cursorY);
    tty_.Write(out);
  }

  bool KeyAvailable() override { return input_.KeyAvailable(); }

  int ReadCode() override { return input_.ReadCode(); }

  void DropKeys() override {
    tty_.DropInput();
    input_.Clear();
  }

  void Bell() override { tty_.Write(bel_); }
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
    tty_.Write(sgr0_ + cnorm_);
    painter_.ForgetTerminalState();
    tty_.LeaveRaw(false);
  }

  void AfterChild() override {
    if (restored_) return;
    tty_.EnterRaw();
    QuerySize();
    painter_.ForgetTerminalState();
    painter_.RepaintAll();
  }

  void Restore() override {
    if (restored_) return;
    restored_ = true;
    if (!tty_.Raw()) return;
    if (inherited_) {
      tty_.Write(sgr0_ + cnorm_);
      tty_.LeaveRaw(false);
    } else {
      tty_.LeaveRaw(true);
    }
  }

 private:
  static TerminalCaps LoadCaps(int fd) {
    std::string error;
    if (!terminfo::Load(fd, &error)) Refuse("This program cannot use the terminal: " + error + ".");
    return TerminalCaps::Load();
  }

  void QuerySize() {
    tty_.Size(&cols_, &rows_);
    painter_.SetSize(cols_, rows_);
  }
  bool TooSmall() const { return cols_ < kScreenCols || rows_ < kScreenRows; }

  int out_;
  TerminalCaps caps_;
  TerminalPainter painter_;
  TerminalInput input_;
  TerminalTty tty_;
  std::string sgr0_, cnorm_, clear_, bel_;
  int cols_ = kScreenCols, rows_ = kScreenRows;
  bool clearFirst_ = false;
  bool noticeShown_ = false;
  bool inherited_ = false;
  bool restored_ = false;
};

}  // namespace

std::unique_ptr<ConsoleBackend> MakeTerminalBackend(bool inheritedScreen) {
  return std::make_unique<TerminalBackend>(inheritedScreen);
}

}  // namespace dos::detail

// The site check's probe: the same load as LoadCaps, without the refusal.
bool dos::site::TerminalKnown(int fd, std::string* error) {
  return detail::terminfo::Load(fd, error);
}
