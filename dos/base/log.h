// The host log: where an operator or administrator finds what a later screen
// wiped.
//
// Named by a line "LOG FILE" of the drive map (relative to the map file's
// directory); without one nothing is logged. Each event is one line appended
// to the file, written with one write(2) so that a parent and its child can
// share the log:
//
//   2026-03-05 08:04:06 DRUCKEN.EXE[4711]: Runtime error 160 at close LPT1.
//
// local date and time, the program's host name and process id, the event.
// Control characters in an event become "?", so a line stays one line and a
// printer command's message cannot drive the terminal of whoever reads the
// log. A log that cannot be written is skipped silently: the programs run on
// as they would without one.
#pragma once

#include <string>
#include <string_view>

namespace dos {

// The log file in use ("" = none); set by the drive map.
void SetHostLog(std::string path);
const std::string& HostLog();

// Appends one line for an event (host text, UTF-8).
void LogEvent(std::string_view event);

// Host text made safe for one line of a log or a terminal: control
// characters (and DEL) become "?", and it is cut at max bytes.
std::string OneLine(std::string_view text, std::size_t max = 400);

}  // namespace dos
