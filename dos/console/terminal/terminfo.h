// The terminal's capabilities from terminfo (ncurses' tinfo), nothing of
// ncurses' screen management: the renderer is ours.
//
// Kept apart so that the capability macros of <term.h> (lines, columns, bell
// ...) stay out of every other file.
#pragma once

#include <string>

namespace dos::detail::terminfo {

// Loads the entry of $TERM (or of term, when given) for the terminal on fd.
// False with a message in *error when there is none.
[[nodiscard]] bool Load(int fd, std::string* error, const char* term = nullptr);
// A string capability as terminfo stores it ("" when the terminal lacks it),
// padding marks included: send it through Out().
std::string Str(const char* name);
// A numeric capability, -1 when missing.
int Num(const char* name);
bool Flag(const char* name);

// The bytes to send for a capability string, its parameters filled in and
// its padding done by tputs as the loaded terminal needs it (a "$<5>" never
// reaches the screen). "" for an empty capability.
std::string Out(const std::string& cap);
std::string Out(const std::string& cap, int p1);
std::string Out(const std::string& cap, int p1, int p2);

}  // namespace dos::detail::terminfo
