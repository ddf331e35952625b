// The end of a program: run-time error report, halt, screen dump.

#include "dos/program.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "dos/console.h"
#include "dos/drives.h"
#include "dos/testing.h"

namespace dos {
namespace {

// Runs a program's body between console set-up and restore and turns its end into an exit code.
// Halt and Fail throw, so the stack unwinds, destructors included, before RunProgram catches the
// stop. Ctrl-C takes another path: the signal handler only raises the break and leaves it to the
// console code to act on it.
void OnInterrupt(int) { RaiseBreak(); }

void InstallBreakHandler() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked key read returns and sees the break
  sigaction(SIGINT, &sa, nullptr);
}

void WriteScreenDump() {
  const char* path = std::getenv("DOS_SCREEN_DUMP");
  if (path == nullptr || *path == 0) return;
  FILE* f = std::fopen(path, "w");
  if (f == nullptr) return;
  for (int r = 1; r <= kScreenRows; ++r) std::fprintf(f, "%s\n", testing::ScreenRow(r).c_str());
  std::fprintf(f, "--\n");
  for (int r = 1; r <= kScreenRows; ++r) std::fprintf(f, "%s\n", testing::AttrRow(r).c_str());
  std::fclose(f);
}

}  // namespace

[[noreturn]] void Halt(int code) { throw HaltRequest{code}; }

[[noreturn]] void Fail(int code, std::string where) {
  throw RuntimeError{code, std::move(where)};
}

std::string RuntimeErrorReport(const RuntimeError& e) {
  char num[16];
  // Code 2 prints as 002 and 152 as 152; the remainder drops any thousands.
  std::snprintf(num, sizeof num, "%03d", e.code % 1000);
  return std::string("Runtime error ") + num + " at " + e.where + ".";
}

int RunProgram(int (*body)()) {
  InitConsole();
  InstallBreakHandler();
  InitDrives();
  int code = 0;
  std::string report;
  try {
    code = body();
  } catch (const HaltRequest& h) {
    code = h.code;
  } catch (const RuntimeError& e) {
    code = e.code;
    report = RuntimeErrorReport(e);
    // A HaltRequest out of WriteLn is dropped here, so the error's own code stands and the dump
    // and terminal restore below still run.
    try {
      WriteLn(report);
    } catch (const HaltRequest&) {
    }
  }
  WriteScreenDump();
  RestoreConsole();
  if (!report.empty()) std::fprintf(stderr, "%s\n", ToUtf8(report).c_str());
  return code & 0xFF;
}

}  // namespace dos
