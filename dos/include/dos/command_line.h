// The command line of the programs. As on DOS they take no arguments and
// ignore the words they are given, with two exceptions answered before the
// console starts, so that they need no terminal: --help prints a short usage,
// --version the suite's version, both on standard output with exit code 0.
// Any other word that begins with '-' is a host option they do not have: one
// line on standard error, exit code 2, no screen.
#pragma once

namespace dos {

// The site's locks a program holds for its whole run (bits), so that one run
// at a time has the site and its printers; see RunProgram (program.h).
enum : unsigned { kHoldSite = 1, kHoldLpt1 = 2, kHoldLpt2 = 4 };

struct ProgramAbout {
  const char* name;     // the program file as a site runs it, "DRUCKEN.EXE"
  const char* edition;  // "single-printer edition", or nullptr
  const char* help;     // what it is and how it is started, lines ending in '\n'
  unsigned holds = 0;   // the locks it holds: kHoldSite, kHoldLpt1, kHoldLpt2
};

// Answers --help or --version in the first argument, refuses another
// option, otherwise runs body through RunProgram. Returns the process exit
// code.
[[nodiscard]] int StartProgram(int argc, char** argv, const ProgramAbout& about, int (*body)());

}  // namespace dos
