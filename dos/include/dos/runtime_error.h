// The run-time error report and the program's own stop, as the DOS run-time
// had them: the types every part of the layer throws and the program's end
// (RunProgram in program.h) catches.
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

// "Runtime error NNN at WHERE."
std::string RuntimeErrorReport(const RuntimeError& e);

}  // namespace dos
