// The DOS clock: packed file dates and times, today's date and the time of
// day, in local time.
#pragma once

#include <cstdint>
#include <string>

namespace dos {

struct DateTime {
  int year = 1980, month = 1, day = 1, hour = 0, min = 0, sec = 0;
};
std::uint32_t PackTime(const DateTime& t);  // seconds rounded down to even
DateTime UnpackTime(std::uint32_t packed);
void GetDate(int& year, int& month, int& day, int& dayOfWeek);  // dayOfWeek 0 = Sunday
void GetTime(int& hour, int& min, int& sec, int& hundredths);

// Now in UTC to the millisecond, as the delivery journal and the ledger
// record it: "2027-01-02T05:46:01.123Z".
std::string UtcStamp();

}  // namespace dos
