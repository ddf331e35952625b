// DOS date and time: the packed stamp and the clock.

#include "dos/clock.h"

#include <time.h>

#include <cstdio>

namespace dos {

// Converts date and time fields to and from a 32-bit stamp, date in the high half and time in the
// low, and reads the host clock: local time for GetDate and GetTime, UTC for the text of UtcStamp.
// Seconds are stored halved, so 59 packs as 29 and comes back as 58.
std::uint32_t PackTime(const DateTime& t) {
  // The packed form holds 1980..2107; outside that the nearest end.
  if (t.year < 1980) return (1u << 21) | (1u << 16);
  // 2107 passes both tests, so this recurses once only. Unclamped, 2108 would give 128, one more
  // than the seven year bits hold, and read back as 1980.
  if (t.year > 2107) return PackTime(DateTime{2107, 12, 31, 23, 59, 58});
  std::uint32_t date = (static_cast<std::uint32_t>(t.year - 1980) << 9) |
                       (static_cast<std::uint32_t>(t.month & 15) << 5) |
                       static_cast<std::uint32_t>(t.day & 31);
  std::uint32_t time = (static_cast<std::uint32_t>(t.hour & 31) << 11) |
                       (static_cast<std::uint32_t>(t.min & 63) << 5) |
                       static_cast<std::uint32_t>((t.sec / 2) & 31);
  return (date << 16) | time;
}

DateTime UnpackTime(std::uint32_t packed) {
  DateTime t;
  std::uint32_t date = packed >> 16, time = packed & 0xFFFF;
  // No field is checked: a stamp of 0 gives 1980 with month 0 and day 0.
  t.year = static_cast<int>(date >> 9) + 1980;
  t.month = static_cast<int>((date >> 5) & 15);
  t.day = static_cast<int>(date & 31);
  t.hour = static_cast<int>(time >> 11);
  t.min = static_cast<int>((time >> 5) & 63);
  t.sec = static_cast<int>(time & 31) * 2;
  return t;
}

void GetDate(int& year, int& month, int& day, int& dayOfWeek) {
  time_t now = time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  year = tm.tm_year + 1900;
  month = tm.tm_mon + 1;
  day = tm.tm_mday;
  dayOfWeek = tm.tm_wday;
}

void GetTime(int& hour, int& min, int& sec, int& hundredths) {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm {};
  localtime_r(&ts.tv_sec, &tm);
  hour = tm.tm_hour;
  min = tm.tm_min;
  sec = tm.tm_sec;
  // Cut, not rounded, so that the result stays within 0..99.
  hundredths = static_cast<int>(ts.tv_nsec / 10000000);
}

std::string UtcStamp() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm t {};
  gmtime_r(&now.tv_sec, &t);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                static_cast<int>(now.tv_nsec / 1000000));
  return buf;
}

}  // namespace dos
