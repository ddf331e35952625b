// The printers' settings from the drive map.

#include "dos/printers/config.h"

#include <cstdint>

namespace dos::detail {

// Splits the text at its first dot and adds up integer milliseconds, writing out only once both
// parts have passed.
bool ParseSeconds(std::string_view s, double& out) {
  std::size_t dot = s.find('.');
  std::string_view whole = s.substr(0, dot);
  std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  // One side may be empty: "2." and ".5" pass, "." does not.
  if (whole.empty() && fraction.empty()) return false;
  std::int64_t seconds = 0, ms = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return false;
    seconds = seconds * 10 + (c - '0');
    if (seconds > 2147483) return false;  // checked at each digit: nothing overflows
  }
  for (std::size_t i = 0; i < fraction.size(); ++i) {
    if (fraction[i] < '0' || fraction[i] > '9') return false;
    // Later digits are checked but dropped, not rounded: "0.0459" gives 0 + 40 + 5 = 45 ms.
    if (i < 3) ms += (fraction[i] - '0') * (i == 0 ? 100 : i == 1 ? 10 : 1);
  }
  out = static_cast<double>(seconds * 1000 + ms) / 1000.0;
  return true;
}

}  // namespace dos::detail
