// The painter of the terminal console: what was last sent, the video state
// to show and the terminal's capabilities in, the bytes to send out.
//
// A copy of what was last sent is kept, and a paint sends only the cells
// that differ, moving the cursor only where it has to and changing colours
// only where they change. Runs of blanks go out as erase-characters or
// clear-to-end-of-line where the terminal has them, they are cheaper, and
// the erase keeps the colours (back-colour erase, or a terminal without
// colours).
//
// DOS colour n is ANSI colour n with bits 0 and 2 swapped. Text colours 8-15
// are the bright colours on a terminal of 16 colours or more, bold on one of
// 8. A terminal of fewer than 8 colours shows what colour shows: bright text
// in bold, and every background other than the black or blue ground (the
// light grey bar, the boxes) in reverse video.
//
// Pure: no file descriptor, no time. The strings of the capabilities are
// expanded and padded by terminfo's tputs for the loaded terminal.
#pragma once

#include <cstdint>
#include <string>

#include "dos/console.h"

namespace dos::detail {

// What the painter may use of a terminal: terminfo capability strings as
// stored (parameters and padding still in them), "" where missing.
struct TerminalCaps {
  std::string cup;   // cursor address (row, column)
  std::string cuf;   // cursor right by n
  std::string sgr0;  // all attributes off
  std::string bold, rev, blink;
  std::string setaf, setab;  // ANSI text and background colour
  std::string ech;           // erase n characters, the cursor stays
  std::string el;            // erase to the end of the line, the cursor stays
  int colours = 0;           // 0 when setaf or setab is missing
  bool am = false;           // the cursor wraps after the last column
  bool xenl = false;         // ... but only at the next character
  bool bce = false;          // erased cells take the current background

  // From the loaded terminfo entry.
  static TerminalCaps Load();
};

class TerminalPainter {
 public:
  explicit TerminalPainter(const TerminalCaps& caps) : caps_(caps) {}

  // The terminal's size (the picture is its top-left 80 x 25).
  void SetSize(int cols, int rows);
  // The bytes that bring the terminal to these cells with the cursor at
  // (cursorX, cursorY), 1-based screen coordinates.
  std::string Paint(const Cell (&cells)[kScreenRows][kScreenCols], int cursorX, int cursorY);
  // The terminal shows these cells already (a child on its parent's picture).
  void Assume(const Cell (&cells)[kScreenRows][kScreenCols]);
  // The next paint sends every cell.
  void RepaintAll() { repaint_ = true; }
  // Where the cursor is and which attributes are set is unknown (after
  // bytes the painter did not make).
  void ForgetTerminalState();

 private:
  struct Video {
    int fg = -1, bg = -1;  // ANSI colours, -1 none
    bool bold = false, blink = false, rev = false;
    bool operator==(const Video&) const = default;
  };
  Video VideoOf(std::uint8_t attr) const;
  // Erasing gives blanks in exactly these colours.
  bool EraseKeeps(std::uint8_t attr) const;
  bool Wanted(const Cell& c, int x, int y) const;
  void MoveTo(std::string& out, int x, int y);
  void SetAttr(std::string& out, std::uint8_t attr);
  void Glyph(std::string& out, std::uint8_t ch);
  // Paints the wanted cells of row y from x on that are blanks in attr,
  // by erasing when that is cheaper. Returns the first column after them,
  // or x when nothing was done.
  int EraseRun(std::string& out, const Cell (&row)[kScreenCols], int x, int y);

  TerminalCaps caps_;
  int cols_ = kScreenCols, rows_ = kScreenRows;
  Cell sent_[kScreenRows][kScreenCols]{};
  bool repaint_ = true;
  int curX_ = -1, curY_ = -1;
  int termAttr_ = -1;
  Video video_;
};

}  // namespace dos::detail
