// The host log (LOG in the drive map), for what a program learns that only
// the site's administrator needs and no screen shows: one dated line per
// event, host text (UTF-8), nothing when the map names no log.
#pragma once

#include <string_view>

namespace dos {

void LogEvent(std::string_view event);

// What a run met that no screen shows and the site's administrator should
// put right (a module that brought no files): logged at once as
// "warning: LINE" and repeated on standard error when the program ends.
void Warn(std::string_view line);

}  // namespace dos
