// Failures and the end of a program, as the DOS run-time reported them.
//
// An untested failing file, device or screen operation throws RuntimeError;
// a stop the program decides itself calls Halt. Both unwind to RunProgram,
// which every program's main calls: it writes "Runtime error NNN at WHERE."
// at the cursor for a RuntimeError, restores the terminal, writes the screen
// dump (DOS_SCREEN_DUMP), repeats the report on standard error and returns the
// exit code.
#pragma once

#include <string>

namespace dos {

struct RuntimeError {
  int code;           // DOS error code: 2, 3, 5, 100..105, 150+n ...
  std::string where;  // the failing operation and its file, e.g. "open ZORVA.KUN"
};

struct HaltRequest {
  int code;
};

[[noreturn]] void Halt(int code);
[[noreturn]] void Fail(int code, std::string where);  // throws RuntimeError

// Throws RuntimeError{code, where} unless code is 0; returns nothing.
inline void Check(int code, const std::string& where) {
  if (code != 0) Fail(code, where);
}

// Initialises the console and the drive map, runs body and ends as described
// above. Returns the process exit code.
int RunProgram(int (*body)());

// "Runtime error NNN at WHERE."
std::string RuntimeErrorReport(const RuntimeError& e);

}  // namespace dos
