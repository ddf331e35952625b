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
// Every byte of an event that is not printable text is escaped (OneLine), so
// a line stays one line and a printer command's message cannot drive the
// terminal of whoever reads the log.
//
// The log is never opened through a symbolic link in its place (a link an
// operator planted would let root's run append to any file); such a log is a
// failure like an unwritable one. It is opened without blocking: a FIFO without a reader, a full
// pipe, a directory or a device that takes no line is skipped at once, never waited on. The first
// failure is kept (HostLogFailure) for the program's end to report once on standard error; the
// programs run on as they would without a log, and every later event tries again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dos/host_log.h"

namespace dos {

// The log file in use ("" = none); set by the drive map. Setting it forgets
// an earlier failure.
void SetHostLog(std::string path);
const std::string& HostLog();

// LogEvent (host_log.h) appends one line for an event.

// The warnings of this run (Warn, host_log.h), for the program's end.
const std::vector<std::string>& Warnings();

// The first failure to write the log since it was set, as one line ("the host
// log /x/zorva.log cannot be written: No such file or directory"), or "".
const std::string& HostLogFailure();

// Host text made safe for one line of a log or a terminal, cut at max bytes
// of text (never inside a UTF-8 character). Printable ASCII and printable
// UTF-8 stay; C0 controls, DEL, raw C1 bytes and every byte of invalid UTF-8
// become \xHH; C1 controls in UTF-8 form, the line and paragraph separators
// and every format character (the bidirectional controls, zero-width and
// other invisible characters, tag characters) become \uHHHH.
std::string OneLine(std::string_view text, std::size_t max = 400);

// The same for a host line of standard error or the log, which ends in the
// host's reason: a line longer than max bytes as shown loses its middle,
// marked "…", so that the operation at its start and the reason at its end
// both stay.
std::string HostLine(std::string_view text, std::size_t max = 2000);

// For a text that should be code page 437: the number of the first line
// (from 1) that holds a character beyond ASCII when the whole text is valid
// UTF-8 and has one, else 0. Code page 437 text with umlauts or box
// characters is no valid UTF-8 (its bytes above 127 stand alone), so a text
// that is was saved by an editor that speaks UTF-8.
std::size_t Utf8LineIn(std::string_view text);
// For host text, which is UTF-8: the first line that is not, or 0; what
// follows comment on a line is not looked at (a note in any code page hurts
// no path).
std::size_t NonUtf8LineIn(std::string_view text, char comment = 0);
// The length of the UTF-8 character at s[i] and its code point, or 0 when
// the bytes there are no valid UTF-8 (overlong, a surrogate, past U+10FFFF,
// cut short).
std::size_t Utf8At(std::string_view s, std::size_t i, char32_t& cp);

}  // namespace dos
