// Inside the console: the screen dump, a host interface of its own.
//
// With DOS_SCREEN_DUMP=FILE in the environment, a program writes the screen
// it leaves into FILE when it ends: the 25 rows as UTF-8 text, a line "--",
// then the 25 rows of attributes as two hex digits per cell. Scripts and
// whole-program tests read the screen from there.
#pragma once

#include <string>

namespace dos::detail {

// Row r (1-25) of the screen as 80 characters in UTF-8, and its attributes
// as 160 hex digits, as the dump writes them.
std::string ScreenText(int row);
std::string ScreenAttrs(int row);

// Writes the dump when DOS_SCREEN_DUMP names a file.
void WriteScreenDump();

}  // namespace dos::detail
