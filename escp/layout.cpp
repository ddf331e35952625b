#include "escp/layout.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <memory>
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

}  // namespace

class Printer {
  // What stands in one place of an overprinted line: the characters
  // printed there, each once, in the order first printed.
  struct Cell {
    int x = 0;
    bool condensed = false;
    std::bitset<256> has;
    std::string glyphs;
  };

 public:
  explicit Printer(const LayoutOptions& options) : options_(options) {
    out_.paper_width = options.paper_width;
  }

  void Feed(std::span<const std::uint8_t> piece) {
    if (out_.too_many_pages) return;  // nothing after it is laid out
    std::size_t skipped = std::min(skip_, piece.size());
    piece = piece.subspan(skipped);
    skip_ -= skipped;
    if (carry_.empty()) {
      carry_.assign(piece.begin() + Step(piece, false), piece.end());
    } else {
      carry_.insert(carry_.end(), piece.begin(), piece.end());
      carry_.erase(carry_.begin(), carry_.begin() + Step(carry_, false));
    }
  }

  Layout Finish() {
    Step(carry_, true);
    carry_.clear();
    EndLine();
    if (!page_.runs.empty() || y_ > 0) Emit();
    return std::move(out_);
  }

  bool Stopped() const { return out_.too_many_pages; }

 private:
  // The most bytes one step looks at: ESC, its command and the parameters
  // that give a sequence's length (a tab list of up to 32).
  static constexpr std::size_t kLookahead = 64;

  // Lays out what it can of `in` and returns how many bytes it took. Unless
  // `in` is the last of the stream, it stops where fewer than kLookahead
  // bytes are left, so that the next piece decides what they mean; a skipped
  // sequence longer than what is left goes on into the next piece (skip_).
  std::size_t Step(std::span<const std::uint8_t> in, bool last) {
    std::size_t i = 0;
    while (i < in.size() && !out_.too_many_pages && (last || in.size() - i >= kLookahead)) {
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
          std::size_t length = SkippedLength(command, in, i);
          if (length > in.size() - i) {
            if (!last) skip_ = length - (in.size() - i);
            i = in.size();
          } else {
            i += length;
          }
        }
      }
      // Everything else (NUL, BEL, BS, HT ...) leaves no mark.
    }
    return i;
  }

  void Print(std::uint8_t b) {
    if (x_ >= options_.paper_width) return;  // off the paper's right edge
    int x = x_;
    x_ += condensed_ ? kCondensedAdvance : kPicaAdvance;
    std::size_t place = Place(x, condensed_);
    if (!overprinted_) {
      if (place >= marked_.size()) marked_.resize(std::max(place + 1, 2 * marked_.size()));
      if (marked_[place] != line_) {
        marked_[place] = line_;
        auto& runs = page_.runs;
        if (runs.size() > line_start_) {
          auto& last = runs.back();
          if (last.condensed == condensed_ &&
              last.x + static_cast<int>(last.text.size()) * last.Advance() == x) {
            last.text += static_cast<char>(b);
            return;
          }
        }
        runs.push_back({x, y_, condensed_, std::string(1, static_cast<char>(b))});
        return;
      }
      // Over a character already on the paper: from here on the line is
      // kept by its places, and laid out again when it ends.
      overprinted_ = true;
      for (auto run = page_.runs.begin() + line_start_; run != page_.runs.end(); ++run)
        for (std::size_t i = 0; i < run->text.size(); ++i)
          Put(run->x + static_cast<int>(i) * run->Advance(), run->condensed, run->text[i]);
      page_.runs.resize(line_start_);
    }
    Put(x, condensed_, static_cast<char>(b));
  }

  static std::size_t Place(int x, bool condensed) {
    return 2 * static_cast<std::size_t>(x) + condensed;
  }

  // A character into its place of an overprinted line; the same character
  // twice in one place is one mark.
  void Put(int x, bool condensed, char c) {
    std::size_t place = Place(x, condensed);
    if (place >= slot_.size()) slot_.resize(std::max(place + 1, 2 * slot_.size()));
    if (slot_[place] == 0) {
      cells_.push_back({x, condensed, {}, {}});
      slot_[place] = static_cast<std::uint32_t>(cells_.size());
    }
    Cell& cell = cells_[slot_[place] - 1];
    auto byte = static_cast<std::uint8_t>(c);
    if (cell.has[byte]) return;
    cell.has.set(byte);
    cell.glyphs += c;
  }

  // The end of a printed line: an overprinted line becomes its layers, the
  // first character of every place, then the second ..., one run per layer
  // and grid of places (a pitch and where its columns fall), gaps printed as
  // blanks. So a line takes at most as many runs as a place can hold
  // different characters, times 19 grids, however often it was printed over.
  void EndLine() {
    if (overprinted_) {
      LayOutCells();
      for (const auto& cell : cells_) slot_[Place(cell.x, cell.condensed)] = 0;
      cells_.clear();
      overprinted_ = false;
    }
    if (++line_ == 0) {  // marks of 2^32 lines ago would look like this line's
      std::fill(marked_.begin(), marked_.end(), 0);
      line_ = 1;
    }
  }

  void LayOutCells() {
    constexpr int kGrids = kPicaAdvance + kCondensedAdvance;
    std::array<std::vector<const Cell*>, kGrids> grids;
    std::vector<int> order;  // grids as first printed on the line
    std::size_t layers = 0;
    for (const auto& cell : cells_) {
      int grid = cell.condensed ? kPicaAdvance + cell.x % kCondensedAdvance : cell.x % kPicaAdvance;
      if (grids[grid].empty()) order.push_back(grid);
      grids[grid].push_back(&cell);
      layers = std::max(layers, cell.glyphs.size());
    }
    for (int grid : order)
      std::sort(grids[grid].begin(), grids[grid].end(),
                [](const Cell* a, const Cell* b) { return a->x < b->x; });
    for (std::size_t layer = 0; layer < layers; ++layer) {
      for (int grid : order) {
        const auto& cells = grids[grid];
        auto has = [&](const Cell* cell) { return cell->glyphs.size() > layer; };
        auto first = std::find_if(cells.begin(), cells.end(), has);
        if (first == cells.end()) continue;
        auto last = std::find_if(cells.rbegin(), cells.rend(), has);
        escp::Run run{(*first)->x, y_, (*first)->condensed, {}};
        int advance = run.Advance();
        run.text.assign(((*last)->x - run.x) / advance + 1, ' ');
        for (auto it = first; it != last.base(); ++it)
          if (has(*it)) run.text[((*it)->x - run.x) / advance] = (*it)->glyphs[layer];
        page_.runs.push_back(std::move(run));
      }
    }
  }

  void LineFeed() {
    EndLine();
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
    EndLine();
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

  const LayoutOptions options_;
  std::vector<std::uint8_t> carry_;  // the end of the last piece, not yet laid out
  std::size_t skip_ = 0;             // bytes of a skipped sequence still to come
  Layout out_;
  Page page_;
  int form_length_ = kDefaultFormLength;
  std::size_t line_start_ = 0;
  int x_ = 0, y_ = 0;
  bool condensed_ = false;
  // Places of the current line that hold a character: marked_ (by
  // Place) holds the number of the line that last printed there. Once the
  // line is printed over, it is kept in cells_ instead, slot_ (by Place)
  // holding 1 + the index in cells_, 0 for a place not printed in.
  std::vector<std::uint32_t> marked_;
  std::uint32_t line_ = 1;
  std::vector<std::uint32_t> slot_;
  std::vector<Cell> cells_;
  bool overprinted_ = false;  // the line is in cells_ only, not in the page's runs
};

Layout LayOut(std::span<const std::uint8_t> stream, const LayoutOptions& options) {
  Printer printer(options);
  printer.Feed(stream);
  return printer.Finish();
}

StreamLayout::StreamLayout(const LayoutOptions& options)
    : printer_(std::make_unique<Printer>(options)) {}
StreamLayout::~StreamLayout() = default;
void StreamLayout::Feed(std::span<const std::uint8_t> piece) { printer_->Feed(piece); }
bool StreamLayout::Stopped() const { return printer_->Stopped(); }
Layout StreamLayout::Finish() { return printer_->Finish(); }

}  // namespace escp
