// The run-time error report and the program's own stop.

#include "dos/runtime_error.h"

#include <cstdio>
#include <utility>

namespace dos {

[[noreturn]] void Halt(int code) { throw HaltRequest{code}; }

[[noreturn]] void Fail(int code, std::string where) { throw RuntimeError{code, std::move(where)}; }

std::string RuntimeErrorReport(const RuntimeError& e) {
  char num[16];
  std::snprintf(num, sizeof num, "%03d", e.code % 1000);
  return std::string("Runtime error ") + num + " at " + e.where + ".";
}

}  // namespace dos
