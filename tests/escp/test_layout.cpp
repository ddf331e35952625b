// The layout of printer streams: what lands where on which form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "dos/text.h"
#include "escp/layout.h"

namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Pages as "H:" (height in lines) and their runs as "line/x text", x in
// 1/120 inch, condensed runs marked with "c", the text in UTF-8.
std::string Describe(const escp::Layout& layout) {
  std::string out;
  for (const auto& page : layout.pages) {
    if (!out.empty()) out += " | ";
    out += std::to_string(page.height / escp::kLineSpacing);
    out += ':';
    for (const auto& run : page.runs) {
      out += ' ';
      out += std::to_string(run.y / escp::kLineSpacing + 1);
      out += '/';
      out += std::to_string(run.x);
      if (run.condensed) out += 'c';
      out += ' ';
      out += dos::ToUtf8(run.text);
    }
  }
  return out;
}

struct Case {
  const char* what;
  std::string stream;
  const char* pages;
};

const std::string kEsc = "\x1b";
const std::string kLabel = kEsc + "C\x08";

class EscpLayoutCase : public testing::TestWithParam<Case> {};

TEST_P(EscpLayoutCase, PutsTheTextWhereThePrinterWould) {
  EXPECT_EQ(Describe(escp::LayOut(Bytes(GetParam().stream))), GetParam().pages) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, EscpLayoutCase,
    testing::Values(
        Case{"nothing on paper", "", ""},
        Case{"the readiness probe alone", std::string(1, '\0'), ""},
        Case{"text and line ends", "AB\r\n  CD\r\n", "66: 1/0 AB 2/0   CD"},
        Case{"a bare line feed also returns to the left edge", "AB\nCD", "66: 1/0 AB 2/0 CD"},
        Case{"a carriage return prints over the line", "AB\rCD", "66: 1/0 AB 1/0 CD"},
        Case{"a form feed ends the form, a last one makes no blank form", "A\fB\f",
             "66: 1/0 A | 66: 1/0 B"},
        Case{"form feeds on an empty form feed blank forms", "\f\fA", "66: | 66: | 66: 1/0 A"},
        Case{"labels of eight lines", kLabel + "1\r\n\r\n\r\n\r\n\r\n\r\n\r\n8\r\n9",
             "8: 1/0 1 8/0 8 | 8: 1/0 9"},
        Case{"page length in inches",
             kEsc + "C" + std::string(1, '\0') +
                 "\x0c"
                 "A",
             "72: 1/0 A"},
        Case{"page length of 127 lines, the most", kEsc + "C\x7f" + "A", "127: 1/0 A"},
        Case{"page lengths out of range change nothing",
             kEsc + "C\xff" + kEsc + "C" + std::string(2, '\0') + kEsc + "C" +
                 std::string(1, '\0') + "\x17" + "A",
             "66: 1/0 A"},
        Case{"a page length in mid-form makes the current line the top of the next form",
             "A\r\nB" + kLabel + "C", "1: 1/0 A | 8: 1/0 BC"},
        Case{"condensed from SI or ESC SI to DC2",
             "A\x0f"
             "BC\x12"
             "D" +
                 kEsc +
                 "\x0f"
                 "E",
             "66: 1/0 A 1/12c BC 1/26 D 1/38c E"},
        Case{"ESC @ resets pitch and page length at the current line",
             kLabel +
                 "\x0f"
                 "A\r\n" +
                 kEsc + "@B",
             "1: 1/0c A | 66: 1/0 B"},
        Case{"umlauts, sharp s and box drawing", "\x81\x94\xe1 \xda\xc4\xbf\xb3",
             "66: 1/0 üöß ┌─┐│"},
        Case{"other control codes leave no mark",
             std::string("\0A\x07\x08"
                         "B\x7f\t\x0e"
                         "C",
                         9),
             "66: 1/0 ABC"},
        Case{"ESC sequences skipped by their length",
             kEsc + "3\x18" + kEsc + "!\x01" + kEsc + "K\x03" + std::string(1, '\0') + "XYZ" +
                 kEsc + "*\x27\x01" + std::string(1, '\0') + "XYZ" + kEsc +
                 std::string("^\0\x01\0XY", 6) + kEsc + "(c\x02" + std::string(1, '\0') + "XY" +
                 kEsc + "B\x02\x04" + std::string(1, '\0') + kEsc + "&" + std::string(1, '\0') +
                 "AA" + std::string(12, 'X') + kEsc + "zA",
             "66: 1/0 A"},
        Case{"a sequence cut off at the end", "A" + kEsc, "66: 1/0 A"},
        Case{"a page length cut off at the end", "A" + kEsc + "C", "66: 1/0 A"},
        Case{"graphics cut off at the end", "A" + kEsc + "K\x05" + std::string(1, '\0') + "XY",
             "66: 1/0 A"}));

// Printing over a line (CR, then more text): both characters of a place stand,
// a character printed over itself stays one mark, and the line comes out as
// its layers (the first character of each place, then the second ...).
INSTANTIATE_TEST_SUITE_P(
    Overprinting, EscpLayoutCase,
    testing::Values(
        Case{"bold by striking twice is one mark", "Fett\rFett und mehr", "66: 1/0 Fett und mehr"},
        Case{"an underline over the text", "Summe\r_____", "66: 1/0 Summe 1/0 _____"},
        Case{"a field filled in over its line", "Name: ____\rName: Hans",
             "66: 1/0 Name: ____ 1/72 Hans"},
        Case{"printed over in part: a blank where a place has no second character", "ABC\rXBZ",
             "66: 1/0 ABC 1/0 X Z"},
        Case{"pica and condensed places are not the same places", "AB\r\x0fxyz",
             "66: 1/0 AB 1/0c xyz"},
        Case{"places of both pitches in the layers, each pitch on its own columns",
             "A\x0f"
             "bc\x12"
             "D\rA\x0f"
             "bX",
             "66: 1/0 A 1/12c bc 1/26 D 1/19c X"},
        Case{"a line printed over becomes the top of a new page length", "A\r\nB\rC" + kLabel + "D",
             "1: 1/0 A | 8: 1/0 BD 1/0 C"},
        Case{"a line printed over at the foot of a form",
             kLabel + "\r\n\r\n\r\n\r\n\r\n\r\n\r\nA\rB\r\nC", "8: 8/0 A 8/0 B | 8: 1/0 C"},
        Case{"a line printed over, then a form feed", "A\rB\fC", "66: 1/0 A 1/0 B | 66: 1/0 C"}));

TEST(EscpLayout, CharactersPastThePapersEdgeFallOff) {
  auto layout = escp::LayOut(Bytes(std::string(81, 'A') + "\x0f\r" + std::string(140, 'B')));
  ASSERT_EQ(layout.pages.size(), 1u);
  const auto& runs = layout.pages[0].runs;
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text.size(), 80u);   // 8 inches at 10 cpi
  EXPECT_EQ(runs[1].text.size(), 138u);  // the 138th still starts on the paper
  escp::LayoutOptions narrow;
  narrow.paper_width = 4 * escp::kColumnUnitsPerInch;
  EXPECT_EQ(escp::LayOut(Bytes(std::string(81, 'A')), narrow).pages[0].runs[0].text.size(), 40u);
}

TEST(EscpLayout, LongStreamsRunOnOverTheForms) {
  std::string lines;
  for (int i = 0; i < 100000; ++i) lines += "Zeile\r\n";
  auto layout = escp::LayOut(Bytes(lines));
  // 66 lines a form; the last form holds the lines left over.
  ASSERT_EQ(layout.pages.size(), 1516u);
  EXPECT_EQ(layout.pages[0].runs.size(), 66u);
  EXPECT_EQ(layout.pages.back().runs.size(), 100000u % 66);
  EXPECT_FALSE(layout.too_many_pages);
}

// However often a line is printed over, it takes no more runs than what
// stands on it.
TEST(EscpLayout, PrintingOverALineAddsNoRuns) {
  auto one_run = [](const std::string& stream, const std::string& text) {
    auto layout = escp::LayOut(Bytes(stream));
    ASSERT_EQ(layout.pages.size(), 1u);
    ASSERT_EQ(layout.pages[0].runs.size(), 1u);
    EXPECT_EQ(layout.pages[0].runs[0].text, text);
  };
  std::string strokes, line;
  for (int i = 0; i < 1000000; ++i) strokes += "A\r";
  one_run(strokes, "A");
  for (int i = 0; i < 100000; ++i) line += "Zeile mit Text\r";
  one_run(line + "\n", "Zeile mit Text");
  // Every character over all 80 places, in 1 and in 10 rounds: one run of
  // 80 per character either way.
  auto rounds = [](int n) {
    std::string stream;
    for (int r = 0; r < n; ++r)
      for (int b = 32; b < 256; ++b)
        if (b != 127) stream += std::string(80, static_cast<char>(b)) + "\r";
    return escp::LayOut(Bytes(stream));
  };
  auto once = rounds(1);
  ASSERT_EQ(once.pages.size(), 1u);
  EXPECT_EQ(once.pages[0].runs.size(), 223u);
  for (const auto& run : once.pages[0].runs) EXPECT_EQ(run.text.size(), 80u);
  EXPECT_EQ(Describe(rounds(10)), Describe(once));
}

// What stands where after random printing over lines, against the paper
// worked out by hand: every place of every line with the set of characters
// printed there, blanks left out, as ink leaves them out.
TEST(EscpLayout, PrintingOverKeepsEveryMark) {
  using Mark = std::tuple<std::size_t, int, int, bool, char>;  // page, line, x, condensed, byte
  std::mt19937 random(7);
  const std::string alphabet = "AB C\xdb\r\r\r\x0f\x12";
  std::string stream;
  for (int i = 1; i <= 200000; ++i) stream += i % 50 ? alphabet[random() % alphabet.size()] : '\n';
  std::set<Mark> paper;
  std::size_t page = 0;
  int line = 0, x = 0;
  bool condensed = false;
  for (char c : stream) {
    if (c == '\r') {
      x = 0;
    } else if (c == '\n') {
      x = 0;
      if (++line == 66) {
        ++page;
        line = 0;
      }
    } else if (c == '\x0f' || c == '\x12') {
      condensed = c == '\x0f';
    } else {
      if (x < escp::kDefaultPaperWidth && c != ' ') paper.emplace(page, line, x, condensed, c);
      x += condensed ? escp::kCondensedAdvance : escp::kPicaAdvance;
    }
  }
  std::multiset<Mark> laid_out;
  auto layout = escp::LayOut(Bytes(stream));
  for (std::size_t p = 0; p < layout.pages.size(); ++p)
    for (const auto& run : layout.pages[p].runs)
      for (std::size_t i = 0; i < run.text.size(); ++i)
        if (run.text[i] != ' ')
          laid_out.emplace(p, run.y / escp::kLineSpacing,
                           run.x + static_cast<int>(i) * run.Advance(), run.condensed, run.text[i]);
  EXPECT_EQ(laid_out.size(), paper.size());  // no mark twice
  EXPECT_TRUE(std::equal(paper.begin(), paper.end(), laid_out.begin(), laid_out.end()));
}

// Read a block at a time, a stream gives the pages it gives whole, wherever
// it is cut: in an ESC sequence, in its parameters, in the graphics it skips.
TEST(EscpLayout, TheSameWhereverTheStreamIsCut) {
  std::vector<std::string> streams;
  for (const char* name : {"LPT1-edition1.PRN", "LPT1-edition2.PRN", "KALIBRO-4.PRN"}) {
    std::ifstream file(std::string(SOURCE_ROOT) + "/tests/e2e/expected/" + name, std::ios::binary);
    streams.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    ASSERT_FALSE(streams.back().empty()) << name;
  }
  std::mt19937 random(5);
  std::string noise(1 << 20, '\0');
  for (auto& c : noise) c = static_cast<char>(random());
  streams.push_back(noise);
  // Graphics whose data holds line and form feeds, a tab list, a page length
  // in inches, then one cut off at the end.
  streams.push_back("A\rB" + kEsc + "K\x88\x13" + std::string(5000, '\n') + "C\r\n" + kEsc + "D" +
                    std::string(20, '\x08') + std::string(1, '\0') + "D" + kEsc + "C" +
                    std::string(1, '\0') + "\x03E" + kEsc + "*\x27\xff\x00" +
                    std::string(300, '\f'));
  for (const auto& stream : streams) {
    std::string whole = Describe(escp::LayOut(Bytes(stream)));
    for (std::size_t piece : {1, 7, 63, 64, 65, 4096}) {
      escp::StreamLayout layout;
      for (std::size_t at = 0; at < stream.size(); at += piece)
        layout.Feed(std::span(reinterpret_cast<const std::uint8_t*>(stream.data()) + at,
                              std::min(piece, stream.size() - at)));
      EXPECT_EQ(Describe(layout.Finish()), whole) << "pieces of " << piece;
    }
  }
}

TEST(EscpLayout, StopsAtTheMostPages) {
  escp::LayoutOptions options;
  options.max_pages = 100;
  auto layout = escp::LayOut(Bytes(std::string(1000, '\f')), options);
  EXPECT_TRUE(layout.too_many_pages);
  EXPECT_EQ(layout.pages.size(), 100u);
}

TEST(EscpLayout, NoiseStaysOnThePaper) {
  std::mt19937 random(13);
  std::vector<std::uint8_t> noise(10 << 20);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  auto layout = escp::LayOut(noise);
  EXPECT_FALSE(layout.too_many_pages);
  EXPECT_GT(layout.pages.size(), 1000u);
  for (const auto& page : layout.pages) {
    ASSERT_GT(page.height, 0);
    for (const auto& run : page.runs) {
      ASSERT_GE(run.y, 0);
      ASSERT_LT(run.y, page.height);
      ASSERT_GE(run.x, 0);
      ASSERT_LT(run.x, layout.paper_width);
      ASSERT_FALSE(run.text.empty());
    }
  }
}

}  // namespace
