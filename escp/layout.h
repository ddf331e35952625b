// The paper side of an ESC/P printer: a printer stream laid out as the forms
// a 9-pin dot-matrix printer puts on paper, each form a page of text runs at
// their print positions. Pure: bytes in, pages out, one pass over the input.
//
// What the printer does with a stream:
//   CP437 characters 32-126 and 128-255   print at the current position and
//                                         move it one character right
//   CR        back to the left edge
//   LF        one line down (1/6 inch) and back to the left edge; past the
//             form's end the line continues on the next form
//   FF        to the top of the next form (a blank form when nothing stood
//             on this one)
//   ESC "C" n       page length of n lines (1-127), ESC "C" NUL n of n inches
//                   (1-22); either makes the current line the top of the form
//   SI, ESC SI      condensed print, 17.1 characters per inch
//   DC2             back to 10 characters per inch
//   ESC "@"         reset: 10 characters per inch, 11-inch forms, the
//                   current line the top of the form, as at power-on
// Every other ESC sequence is skipped by its length, a parameter out of range
// leaves the setting as it was, and every other control code is ignored.
// Characters that would start right of the paper's edge fall off the paper.
// A character printed over another (after CR) stands beside it in the same
// place, as ink does; printed over itself it is the one mark it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace escp {

// Horizontal positions in 1/120 inch: 12 per character at 10 cpi, 7 condensed
// (17.14 cpi). Vertical positions in 1/216 inch: 36 per line at 6 lines per
// inch. Both are the printer's own steps, so every position is exact.
inline constexpr int kColumnUnitsPerInch = 120;
inline constexpr int kLineUnitsPerInch = 216;
inline constexpr int kPicaAdvance = 12;
inline constexpr int kCondensedAdvance = 7;
inline constexpr int kLineSpacing = 36;
inline constexpr int kDefaultFormLength = 11 * kLineUnitsPerInch;
inline constexpr int kDefaultPaperWidth = 8 * kColumnUnitsPerInch;

// Characters printed side by side in one pitch on one line.
struct Run {
  int x = 0;  // left edge of the first character, 1/120 inch
  int y = 0;  // top of the line, 1/216 inch from the form's top
  bool condensed = false;
  std::string text;  // CP437 bytes, one per character
  int Advance() const { return condensed ? kCondensedAdvance : kPicaAdvance; }
};

struct Page {
  int height = kDefaultFormLength;  // 1/216 inch
  // In the order printed. A line printed over is given as its layers
  // instead: the first character of each place, then the second ..., a
  // place without one of that layer a blank; so its runs are bounded by the
  // line's places, not by how often it was printed over.
  std::vector<Run> runs;
};

struct LayoutOptions {
  int paper_width = kDefaultPaperWidth;  // 1/120 inch
  // A stream of nothing but form feeds would make a page per byte; past this
  // many pages the layout stops and says so.
  std::size_t max_pages = 100000;
};

struct Layout {
  std::vector<Page> pages;
  bool too_many_pages = false;  // stopped at max_pages
  int paper_width = kDefaultPaperWidth;
};

Layout LayOut(std::span<const std::uint8_t> stream, const LayoutOptions& options = {});

class Printer;

// The same a piece at a time, for a stream read a block at a time: only
// what stands on paper is kept, not the stream. Feed the pieces in order,
// then Finish; the pages are the same wherever the stream is cut.
class StreamLayout {
 public:
  explicit StreamLayout(const LayoutOptions& options = {});
  ~StreamLayout();
  StreamLayout(const StreamLayout&) = delete;
  StreamLayout& operator=(const StreamLayout&) = delete;

  void Feed(std::span<const std::uint8_t> piece);
  bool Stopped() const;  // at max_pages: the rest of the stream changes nothing
  Layout Finish();

 private:
  std::unique_ptr<Printer> printer_;
};

}  // namespace escp
