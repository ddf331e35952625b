// DOS dates and times: the packed form and the host clock.

#include <gtest/gtest.h>
#include <time.h>

#include <vector>

#include "dos/clock.h"

namespace {

// Holds the packed form to fixed values and the clock to the host's local time. Packing keeps
// seconds in steps of two, so 59 comes back as 58, and a date before 1980 becomes the first moment
// of 1980.
TEST(Clock, PackedTimeRoundTrip) {
  struct Case {
    dos::DateTime in;
    dos::DateTime out;
  } cases[] = {
      {{1980, 1, 1, 0, 0, 0}, {1980, 1, 1, 0, 0, 0}},
      {{1999, 12, 31, 23, 59, 59}, {1999, 12, 31, 23, 59, 58}},
      {{2026, 2, 28, 7, 5, 3}, {2026, 2, 28, 7, 5, 2}},
      {{2107, 12, 31, 23, 59, 58}, {2107, 12, 31, 23, 59, 58}},
      {{1970, 6, 1, 12, 0, 0}, {1980, 1, 1, 0, 0, 0}},  // before the DOS epoch
  };
  for (const Case& c : cases) {
    dos::DateTime t = dos::UnpackTime(dos::PackTime(c.in));
    EXPECT_EQ(
        std::vector<int>({t.year, t.month, t.day, t.hour, t.min, t.sec}),
        std::vector<int>({c.out.year, c.out.month, c.out.day, c.out.hour, c.out.min, c.out.sec}));
  }
  // Date: 14 years * 512 + 3 * 32 + 17 = 0x1C71. Time: 14 * 2048 + 25 * 32 + 36 / 2 = 0x7332.
  EXPECT_EQ(dos::PackTime({1994, 3, 17, 14, 25, 36}), 0x1C717332u);
}

TEST(Clock, ClockGivesTheHostDate) {
  int y, m, d, w, h, mi, s, hs;
  dos::GetDate(y, m, d, w);
  dos::GetTime(h, mi, s, hs);
  time_t now = time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  EXPECT_EQ(y, tm.tm_year + 1900);
  EXPECT_EQ(m, tm.tm_mon + 1);
  EXPECT_EQ(w, tm.tm_wday);
  // Second 60 is allowed for a leap second.
  EXPECT_TRUE(h >= 0 && h < 24 && mi >= 0 && mi < 60 && s >= 0 && s < 61 && hs >= 0 && hs < 100);
}

}  // namespace
