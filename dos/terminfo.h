// The terminal's capabilities from terminfo (ncurses' tinfo), nothing of
// ncurses' screen management: the renderer is ours.
//
// Kept apart so that the capability macros of <term.h> (lines, columns, bell
// ...) stay out of every other file.
#pragma once

#include <string>

namespace dos::detail::terminfo {

// Loads the entry of $TERM for the terminal on fd. False with a message in
// *error when there is none.
bool Load(int fd, std::string* error);
// A string capability ("" when the terminal lacks it).
std::string Str(const char* name);
// A string capability with one or two numeric parameters ("" when missing).
std::string Param(const char* name, int p1, int p2 = 0);
// A numeric capability, -1 when missing.
int Num(const char* name);
bool Flag(const char* name);

}  // namespace dos::detail::terminfo
