// Failures and the end of a program, as the DOS run-time reported them.
//
// An untested failing file, device or screen operation throws RuntimeError;
// a stop the program decides itself calls Halt. Both unwind to RunProgram,
// which every program's main calls: it writes "Runtime error NNN at WHERE."
// at the cursor for a RuntimeError, restores the terminal, writes the screen
// dump (DOS_SCREEN_DUMP), repeats the report on standard error and returns the
// exit code.
#pragma once

#include "dos/runtime_error.h"

namespace dos {

// Initialises the console and the drive map, runs body and ends as described
// above. Returns the process exit code.
[[nodiscard]] int RunProgram(int (*body)());

}  // namespace dos
