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
//
// Before any of that it takes the site's locks named in holds (bits of
// kHoldSite, kHoldLpt1, kHoldLpt2 in command_line.h), held until the process
// and the programs it starts have ended: when another run holds one, the
// program says on standard error who does and ends with exit code 75 without
// a screen, or with ZORVA_LOCK_WAIT=1 waits for it (see process/site_lock.h).
[[nodiscard]] int RunProgram(int (*body)(), unsigned holds = 0);

}  // namespace dos
