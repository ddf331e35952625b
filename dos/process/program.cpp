// The end of a program: run-time error report, halt, screen dump.

#include "dos/program.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "dos/base/log.h"
#include "dos/console.h"
#include "dos/console/screen_dump.h"
#include "dos/drives.h"
#include "dos/files.h"
#include "dos/printers/printer.h"

namespace dos {
namespace {

void OnInterrupt(int) { RaiseBreak(); }

void InstallBreakHandler() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked key read returns and sees the break
  sigaction(SIGINT, &sa, nullptr);
}

// What a stop left in the current window, from its top to the cursor: the
// program's own lines about why it stopped, for the log.
std::string StopText() {
  WindowRect w = CurrentWindow();
  int last = std::min(w.y1 + WhereY() - 1, w.y2);
  std::string text;
  for (int row = w.y1; row <= last; ++row) {
    std::string line;
    for (int col = w.x1; col <= w.x2; ++col) line += static_cast<char>(ScreenCell(col, row).ch);
    std::size_t from = line.find_first_not_of(' ');
    if (from == std::string::npos) continue;
    line = line.substr(from, line.find_last_not_of(' ') - from + 1);
    text += (text.empty() ? "" : " / ") + ToUtf8(line);
  }
  return text;
}

}  // namespace

int RunProgram(int (*body)()) {
  InitConsole();
  InstallBreakHandler();
  InitDrives();
  LogEvent("start in " + ToUtf8(CurrentDir().str()));
  int code = 0;
  std::string report, note;
  try {
    code = body();
  } catch (const HaltRequest& h) {
    code = h.code;
    LogEvent(code == 255 ? std::string("stopped by Ctrl-Break") : "stop: " + StopText());
  } catch (const RuntimeError& e) {
    code = e.code;
    report = RuntimeErrorReport(e);
    // A printer's failure comes with what its command said about it.
    if (e.code >= kDeviceErrorBase && e.code <= kDeviceGeneralFailure)
      note = detail::PrinterFailureNote();
    LogEvent(ToUtf8(report) + (note.empty() ? "" : " " + note));
    try {
      WriteLn(report);
    } catch (const HaltRequest&) {
    }
  }
  detail::WriteScreenDump();
  RestoreConsole();
  if (!report.empty()) std::fprintf(stderr, "%s\n", ToUtf8(report).c_str());
  if (!note.empty()) std::fprintf(stderr, "%s\n", note.c_str());
  LogEvent("end, exit code " + std::to_string(code & 0xFF));
  return code & 0xFF;
}

}  // namespace dos
