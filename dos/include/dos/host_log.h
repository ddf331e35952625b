// The host log (LOG in the drive map), for what a program learns that only
// the site's administrator needs and no screen shows: one dated line per
// event, host text (UTF-8), nothing when the map names no log.
#pragma once

#include <string_view>

namespace dos {

void LogEvent(std::string_view event);

}  // namespace dos
