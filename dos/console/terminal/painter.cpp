#include "dos/console/terminal/painter.h"

#include <algorithm>
#include <cstring>

#include "dos/console/terminal/terminfo.h"
#include "dos/cp437.h"
#include "dos/text.h"

namespace dos::detail {
namespace {

// DOS colours count blue as bit 0, ANSI counts red: swap bits 0 and 2.
int AnsiColour(int dos) { return (dos & 0x0A) | ((dos & 1) << 2) | ((dos >> 2) & 1); }

// Glyphs that a terminal might draw two columns wide (ambiguous width): after
// one of them the cursor is placed again.
bool SureWidth(char32_t cp) { return cp < 0x2000 || (cp >= 0x2500 && cp < 0x2600); }

bool Blank(const Cell& c) { return c.ch == ' ' || c.ch == 0; }

}  // namespace

TerminalCaps TerminalCaps::Load() {
  using terminfo::Flag;
  using terminfo::Num;
  using terminfo::Str;
  TerminalCaps c;
  c.cup = Str("cup");
  c.cuf = Str("cuf");
  c.sgr0 = Str("sgr0");
  c.bold = Str("bold");
  c.rev = Str("rev");
  if (c.rev.empty()) c.rev = Str("smso");
  c.blink = Str("blink");
  c.setaf = Str("setaf");
  c.setab = Str("setab");
  c.ech = Str("ech");
  c.el = Str("el");
  c.colours = c.setaf.empty() || c.setab.empty() ? 0 : std::max(Num("colors"), 0);
  c.am = Flag("am");
  c.xenl = Flag("xenl");
  c.bce = Flag("bce");
  return c;
}

void TerminalPainter::SetSize(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
}

void TerminalPainter::Assume(const Cell (&cells)[kScreenRows][kScreenCols]) {
  std::memcpy(sent_, cells, sizeof sent_);
  repaint_ = false;
}

void TerminalPainter::ForgetTerminalState() {
  curX_ = curY_ = -1;
  termAttr_ = -1;
  video_ = Video{};
}

TerminalPainter::Video TerminalPainter::VideoOf(std::uint8_t attr) const {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  Video v;
  v.blink = (attr & 0x80) != 0 && !caps_.blink.empty();
  if (caps_.colours >= 16) {
    v.fg = AnsiColour(fg);
  } else {
    v.bold = fg >= 8 && !caps_.bold.empty();
    if (caps_.colours >= 8) v.fg = AnsiColour(fg & 7);
  }
  if (caps_.colours >= 8) {
    v.bg = AnsiColour(bg);
  } else {
    // Black and blue are the ground; every other background marks something.
    v.rev = bg >= 2 && !caps_.rev.empty();
  }
  return v;
}

bool TerminalPainter::EraseKeeps(std::uint8_t attr) const {
  if (VideoOf(attr).rev) return false;
  return caps_.colours >= 8 ? caps_.bce : true;
}

bool TerminalPainter::Wanted(const Cell& c, int x, int y) const {
  return repaint_ || !(c == sent_[y][x]);
}

std::string TerminalPainter::Paint(const Cell (&cells)[kScreenRows][kScreenCols], int cursorX,
                                   int cursorY) {
  std::string out;
  // Writing the very last cell would scroll a terminal that wraps at once;
  // that cell is only ever erased.
  bool lastScrolls = caps_.am && !caps_.xenl;
  for (int y = 0; y < kScreenRows; ++y) {
    for (int x = 0; x < kScreenCols;) {
      const Cell& c = cells[y][x];
      if (!Wanted(c, x, y)) {
        ++x;
        continue;
      }
      if (int next = EraseRun(out, cells[y], x, y); next > x) {
        x = next;
        continue;
      }
      if (!(lastScrolls && x == cols_ - 1 && y == rows_ - 1)) {
        MoveTo(out, x, y);
        SetAttr(out, c.attr);
        Glyph(out, c.ch);
        sent_[y][x] = c;
      }
      ++x;
    }
  }
  repaint_ = false;
  MoveTo(out, std::clamp(cursorX, 1, kScreenCols) - 1, std::clamp(cursorY, 1, kScreenRows) - 1);
  return out;
}

int TerminalPainter::EraseRun(std::string& out, const Cell (&row)[kScreenCols], int x, int y) {
  const Cell& first = row[x];
  if (!Blank(first) || (caps_.ech.empty() && caps_.el.empty()) || !EraseKeeps(first.attr)) return x;
  int end = x;     // the run of blanks in these colours
  int wanted = x;  // its last cell that must be sent
  while (end < kScreenCols && Blank(row[end]) && row[end].attr == first.attr) {
    if (Wanted(row[end], end, y)) wanted = end;
    ++end;
  }
  int count = wanted - x + 1;
  int plain = count;
  // The last cell of a terminal that wraps at once can only be erased.
  if (caps_.am && !caps_.xenl && wanted == cols_ - 1 && y == rows_ - 1) plain += 1000;
  std::string erase;
  int after = x;
  // Clearing to the end of the line is only the picture's row when the
  // terminal is exactly as wide.
  if (!caps_.el.empty() && end == kScreenCols && cols_ == kScreenCols) {
    erase = terminfo::Out(caps_.el);
    after = kScreenCols;
  }
  if (!caps_.ech.empty()) {
    std::string ech = terminfo::Out(caps_.ech, count);
    std::size_t cost = ech.size();
    // After an erase the cursor is still at x; the next cell is further on.
    if (wanted + 1 < kScreenCols) {
      std::string move = caps_.cuf.empty() ? terminfo::Out(caps_.cup, y, wanted + 1)
                                           : terminfo::Out(caps_.cuf, wanted + 1 - x);
      cost += move.size();
    }
    if (erase.empty() || cost < erase.size()) {
      erase = std::move(ech);
      after = wanted + 1;
    }
  }
  if (erase.empty() || erase.size() >= static_cast<std::size_t>(plain)) return x;
  MoveTo(out, x, y);
  SetAttr(out, first.attr);
  out += erase;
  for (int i = x; i < after; ++i) sent_[y][i] = row[i];
  return after;
}

// Moves the terminal cursor to column x, row y (0-based) as cheaply as the
// terminal allows: re-sending a short unchanged run in the same colours, a
// move to the right, a line end to the next row's start, or a cursor address.
void TerminalPainter::MoveTo(std::string& out, int x, int y) {
  if (curX_ == x && curY_ == y) return;
  std::string best = terminfo::Out(caps_.cup, y, x);
  if (curY_ == y && curX_ >= 0 && x > curX_) {
    if (x - curX_ <= 4) {
      std::string run;
      bool ok = true;
      for (int i = curX_; i < x && ok; ++i) {
        char32_t cp = Cp437ToUnicode(sent_[y][i].ch);
        ok = VideoOf(sent_[y][i].attr) == video_ && termAttr_ >= 0 && SureWidth(cp);
        AppendUtf8(run, cp);
      }
      if (ok && run.size() < best.size()) best = std::move(run);
    }
    if (!caps_.cuf.empty()) {
      std::string cuf = terminfo::Out(caps_.cuf, x - curX_);
      if (cuf.size() < best.size()) best = std::move(cuf);
    }
  }
  // Never at the bottom: y is a picture row below the current one.
  if (x == 0 && curY_ >= 0 && y == curY_ + 1 && best.size() > 2) best = "\r\n";
  out += best;
  curX_ = x;
  curY_ = y;
}

void TerminalPainter::SetAttr(std::string& out, std::uint8_t attr) {
  if (attr == termAttr_) return;
  Video v = VideoOf(attr);
  bool known = termAttr_ >= 0;
  termAttr_ = attr;
  if (known && v == video_) return;
  bool fresh =
      !known || (video_.bold && !v.bold) || (video_.blink && !v.blink) || (video_.rev && !v.rev);
  if (fresh) {
    out += terminfo::Out(caps_.sgr0);
    video_ = Video{};
  }
  if (v.bold && !video_.bold) out += terminfo::Out(caps_.bold);
  if (v.rev && !video_.rev) out += terminfo::Out(caps_.rev);
  if (v.blink && !video_.blink) out += terminfo::Out(caps_.blink);
  if (v.fg >= 0 && v.fg != video_.fg) out += terminfo::Out(caps_.setaf, v.fg);
  if (v.bg >= 0 && v.bg != video_.bg) out += terminfo::Out(caps_.setab, v.bg);
  video_ = v;
}

void TerminalPainter::Glyph(std::string& out, std::uint8_t ch) {
  char32_t cp = Cp437ToUnicode(ch);
  AppendUtf8(out, cp);
  if (!SureWidth(cp)) {
    curX_ = curY_ = -1;
  } else if (curX_ + 1 >= cols_) {
    // At the terminal's last column the cursor waits to wrap, wraps or
    // stays; where it is then depends on the terminal.
    curX_ = -1;
    if (caps_.am && !caps_.xenl) curY_ = -1;
  } else {
    ++curX_;
  }
}

}  // namespace dos::detail
