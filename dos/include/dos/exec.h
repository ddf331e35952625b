// Program start: a host program in the place of a DOS one.
#pragma once

#include <string_view>

namespace dos {

// Starts program (a DOS path, exactly as given: no search path, extension
// required) with args split at blanks (no shell), hands it the terminal and the
// screen, waits for it and returns 0, or the DOS error code of a failed start:
// 2 not found, 3 path not found, 5 not executable, 8 out of memory, 11 invalid
// format. The child's own exit code is not looked at. Limits: program 79
// characters (longer: 3), arguments 126 characters (longer: 11).
[[nodiscard]] int TryExec(std::string_view program, std::string_view args);

}  // namespace dos
