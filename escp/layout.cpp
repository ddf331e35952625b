#include "escp/layout.h"

#include <algorithm>
#include <utility>

namespace escp {
namespace {

constexpr std::uint8_t kEsc = 27, kCr = 13, kLf = 10, kFf = 12, kSi = 15, kDc2 = 18, kDel = 127;

// Bytes an ESC sequence takes after ESC and its command byte, given what
// follows (at = the first byte after the command). Sequences whose length
// depends on their parameters look at them; a parameter beyond the end of the
// stream counts as 0, and the caller stops at the end anyway.
std::size_t SkippedLength(std::uint8_t command, std::span<const std::uint8_t> in, std::size_t at) {
  auto byte = [&](std::size_t k) -> std::size_t { return at + k < in.size() ? in[at + k] : 0; };
  auto word = [&](std::size_t k) { return byte(k) + 256 * byte(k + 1); };
  auto until_nul = [&](std::size_t from, std::size_t most) {
    std::size_t k = from;
    while (k < from + most && at + k < in.size() && in[at + k] != 0) ++k;
    return k + 1;  // the NUL
  };
  switch (command) {
    case '*':
      return 3 +
             word(1) * (byte(0) >= 32 ? 3 : 1);  // bit image: 24-pin modes take 3 bytes a column
    case 'K':
    case 'L':
    case 'Y':
    case 'Z':
      return 2 + word(0);
    case '^':
      return 3 + 2 * word(1);  // 9-pin graphics, 2 bytes a column
    case '&': {                // user characters n..m, 12 bytes each
      std::size_t n = byte(1), m = byte(2);
      return 3 + (m >= n ? (m - n + 1) * 12 : 0);
    }
    case '(':
      return 3 + word(1);  // extended commands carry their length
    case 'B':
      return until_nul(0, 16);  // vertical tabs
    case 'D':
      return until_nul(0, 32);  // horizontal tabs
    case 'b':
      return 1 + until_nul(1, 16);  // vertical tabs of a channel
    case ':':
      return 3;
    case '$':
    case '\\':
    case '?':
    case 'e':
    case 'f':
      return 2;
    case ' ':
    case '!':
    case '%':
    case '-':
    case '/':
    case '3':
    case 'A':
    case 'I':
    case 'J':
    case 'N':
    case 'Q':
    case 'R':
    case 'S':
    case 'U':
    case 'W':
    case 'a':
    case 'i':
    case 'j':
    case 'k':
    case 'l':
    case 'm':
    case 'p':
    case 'q':
    case 'r':
    case 's':
    case 't':
    case 'w':
    case 'x':
    case '+':
    case 25:
      return 1;
    default:
      return 0;
  }
}

class Printer {
 public:
  explicit Printer(const LayoutOptions& options) : options_(options) {
    out_.paper_width = options.paper_width;
  }

  Layout Run(std::span<const std::uint8_t> in) {
    for (std::size_t i = 0; i < in.size() && !out_.too_many_pages;) {
      std::uint8_t b = in[i++];
      if (b >= 32 && b != kDel) {
        Print(b);
      } else if (b == kCr) {
        x_ = 0;
      } else if (b == kLf) {
        LineFeed();
      } else if (b == kFf) {
        NextForm();
      } else if (b == kSi) {
        condensed_ = true;
      } else if (b == kDc2) {
        condensed_ = false;
      } else if (b == kEsc && i < in.size()) {
        std::uint8_t command = in[i++];
        if (command == 'C') {
          if (i < in.size() && in[i] != 0) {
            if (in[i] <= 127) SetFormLength(in[i] * kLineSpacing);
            i += 1;
          } else if (i + 1 < in.size()) {
            if (in[i + 1] >= 1 && in[i + 1] <= 22) SetFormLength(in[i + 1] * kLineUnitsPerInch);
            i += 2;
          } else {
            i = in.size();  // cut off inside the command
          }
        } else if (command == kSi) {
          condensed_ = true;
        } else if (command == '@') {
          condensed_ = false;
          SetFormLength(kDefaultFormLength);
        } else {
          i += std::min(SkippedLength(command, in, i), in.size() - i);
        }
      }
      // Everything else (NUL, BEL, BS, HT ...) leaves no mark.
    }
    if (!page_.runs.empty() || y_ > 0) Emit();
    return std::move(out_);
  }

 private:
  void Print(std::uint8_t b) {
    if (x_ >= options_.paper_width) return;  // off the paper's right edge
    int advance = condensed_ ? kCondensedAdvance : kPicaAdvance;
    auto& runs = page_.runs;
    if (runs.size() > line_start_) {
      auto& last = runs.back();
      if (last.condensed == condensed_ &&
          last.x + static_cast<int>(last.text.size()) * last.Advance() == x_) {
        last.text += static_cast<char>(b);
        x_ += advance;
        return;
      }
    }
    runs.push_back({x_, y_, condensed_, std::string(1, static_cast<char>(b))});
    x_ += advance;
  }

  void LineFeed() {
    x_ = 0;
    y_ += kLineSpacing;
    line_start_ = page_.runs.size();
    if (y_ >= page_.height) {
      int rest = y_ - page_.height;
      Emit();
      y_ = rest;
    }
  }

  void NextForm() {
    x_ = 0;
    Emit();
    y_ = 0;
  }

  // The current line becomes the top of a form of the new length; the paper
  // above it stays a page of its own, as long as it is.
  void SetFormLength(int length) {
    form_length_ = length;
    if (y_ > 0) {
      std::vector<escp::Run> line(std::make_move_iterator(page_.runs.begin() + line_start_),
                                  std::make_move_iterator(page_.runs.end()));
      page_.runs.resize(line_start_);
      page_.height = y_;
      Emit();
      for (auto& run : line) run.y = 0;
      page_.runs = std::move(line);
      y_ = 0;
    }
    page_.height = length;
  }

  void Emit() {
    if (out_.pages.size() >= options_.max_pages) {
      out_.too_many_pages = true;
      return;
    }
    out_.pages.push_back(std::move(page_));
    page_ = Page{};
    page_.height = form_length_;
    line_start_ = 0;
  }

  const LayoutOptions& options_;
  Layout out_;
  Page page_;
  int form_length_ = kDefaultFormLength;
  std::size_t line_start_ = 0;
  int x_ = 0, y_ = 0;
  bool condensed_ = false;
};

}  // namespace

Layout LayOut(std::span<const std::uint8_t> stream, const LayoutOptions& options) {
  return Printer(options).Run(stream);
}

}  // namespace escp
