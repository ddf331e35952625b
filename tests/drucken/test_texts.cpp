// Date, time and the hand-added position line.

#include <gtest/gtest.h>

#include "drucken/printing.h"
#include "run_fixture.h"

namespace drucken {
namespace {

// Checks the small text builders behind the printed papers with tables of inputs and exact
// results. They take plain numbers or strings, so these tests need neither a clock nor a printer.
TEST(DRUCKEN_SUITE(DruckenTexts), DateIsDayMonthYearWithoutPadding) {
  struct Case {
    int year, month, day;
    const char* text;
  } cases[] = {
      {2026, 3, 5, "5.3.2026"},   {1994, 1, 1, "1.1.1994"},     {1999, 12, 31, "31.12.1999"},
      {2000, 10, 9, "9.10.2000"}, {2026, 11, 22, "22.11.2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(DateTextOf(c.year, c.month, c.day).str(), c.text) << c.text;
}

TEST(DRUCKEN_SUITE(DruckenTexts), TimeHasTwoDigitMinutesAndSecondsOnly) {
  struct Case {
    int hour, min, sec;
    const char* text;
  } cases[] = {
      {7, 3, 9, "7:03:09"}, {9, 5, 7, "9:05:07"},     {14, 30, 0, "14:30:00"},
      {0, 0, 0, "0:00:00"}, {23, 59, 59, "23:59:59"}, {10, 10, 10, "10:10:10"},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeTextOf(c.hour, c.min, c.sec).str(), c.text) << c.text;
}

// The number is padded to two places and widens when it needs more, as with 999. A sign or leading
// blank is accepted, so "+4" gives " 4", but a trailing letter or inner blank makes the whole text
// count as 0: "5a" does not become 5.
TEST(DRUCKEN_SUITE(DruckenTexts), QuantityLineRightAlignsTheNumberAndTakesZeroForNonNumbers) {
  struct Case {
    const char* quantity;
    const char* line;
  } cases[] = {
      {"1", " 1 Handbuch"},
      {"12", "12 Handbuch"},
      {"00", " 0 Handbuch"},
      {"07", " 7 Handbuch"},
      {"-3", "-3 Handbuch"},
      {"+4", " 4 Handbuch"},
      {" 5", " 5 Handbuch"},
      {"ab", " 0 Handbuch"},
      {"5a", " 0 Handbuch"},
      {"-", " 0 Handbuch"},
      {" ", " 0 Handbuch"},
      {"1 2", " 0 Handbuch"},
      {"-0", " 0 Handbuch"},
      {"999", "999 Handbuch"},
      // Far beyond any whole number: taken as not a number.
      {"99999999999999999999999", " 0 Handbuch"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PositionLine(c.quantity, "Handbuch").str(), c.line) << '"' << c.quantity << '"';
}

TEST(DRUCKEN_SUITE(DruckenTexts), QuantityLineKeepsTheDesignationAsGiven) {
  std::string forty(40, 'Z');
  // A designation of 40 characters must not be cut, and leading or repeated blanks must survive
  // behind the one separating blank.
  EXPECT_EQ(PositionLine("2", forty).str(), " 2 " + forty);
  EXPECT_EQ(PositionLine("1", "  a  b").str(), " 1   a  b");
}

}  // namespace
}  // namespace drucken
