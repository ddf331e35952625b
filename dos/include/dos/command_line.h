// The command line of the programs. As on DOS they take no arguments and
// ignore whatever they are given, with two exceptions answered before the
// console starts, so that they need no terminal: --help prints a short usage,
// --version the suite's version, both on standard output with exit code 0.
#pragma once

namespace dos {

struct ProgramAbout {
  const char* name;     // the program file as a site runs it, "DRUCKEN.EXE"
  const char* edition;  // "single-printer edition", or nullptr
  const char* help;     // what it is and how it is started, lines ending in '\n'
};

// Answers --help or --version in the first argument, otherwise runs body
// through RunProgram. Returns the process exit code.
[[nodiscard]] int StartProgram(int argc, char** argv, const ProgramAbout& about, int (*body)());

}  // namespace dos
