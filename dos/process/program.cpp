// The end of a program: run-time error report, halt, screen dump.

#include "dos/program.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dos/base/host_cause.h"
#include "dos/base/journal.h"
#include "dos/base/log.h"
#include "dos/command_line.h"
#include "dos/console.h"
#include "dos/console/screen_dump.h"
#include "dos/drives.h"
#include "dos/files.h"
#include "dos/files/diskette_journal.h"
#include "dos/files/paths.h"
#include "dos/printers/printer.h"
#include "dos/process/site_lock.h"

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

// An event of a failed end with the host's words about it.
std::string WithCause(std::string event, const std::vector<std::string>& causes) {
  for (const std::string& c : causes) event += "; host: " + c;
  return event;
}

// After the terminal is restored: the host's words, "ZORVA.EXE: ..." a line.
void PrintHostLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, HostLine(line).c_str());
}

// What the operator runs to learn what the site lacks: the site's own check
// beside its drive map, or the installed one.
std::string SiteCheckCommand() {
  const std::string& map = detail::MapFileInUse();
  if (map.empty()) return "zorva-check-site";
  std::string site = map.substr(0, map.find_last_of('/'));
  if (site.empty()) site = "/";
  std::string own = (site == "/" ? "" : site) + "/check-site";
  if (access(own.c_str(), X_OK) == 0) return own;
  return "zorva-check-site " + site;
}

// The run's first event: who runs what where.
void JournalStart() {
  if (!detail::Journalling()) return;
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  std::string user;
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr)
    user = found->pw_name;
  else if (const char* env = std::getenv("USER")) user = env;
  const std::string& map = detail::MapFileInUse();
  std::string site = map.empty() ? std::string() : map.substr(0, map.rfind('/'));
  int edition = detail::JournalEdition();
  detail::JournalEvent("start",
                       {{"version", ZORVA_VERSION},
                        {"edition", edition > 0 ? detail::Json(edition) : nullptr},
                        {"site", site.empty() ? nullptr : detail::Json(detail::Host(site))},
                        {"host", detail::Host(host)},
                        {"user", detail::Host(user)},
                        {"uid", static_cast<long long>(getuid())},
                        {"ppid", static_cast<long long>(getppid())},
                        {"top", detail::RunIdMadeHere()},
                        {"cwd", detail::Dos(CurrentDir().view())}});
}

}  // namespace

int RunProgram(int (*body)(), unsigned holds) {
  // A child of the suite shares its parent's log; the parent reports it.
  bool childOfSuite = std::getenv("DOS_VIDEO_FD") != nullptr;
  // Before the console: a start refused draws nothing.
  if (holds != 0)
    if (int rc = detail::TakeSiteLocks(holds); rc != 0) return rc;
  InitConsole();
  InstallBreakHandler();
  InitDrives();
  LogEvent("start in " + ToUtf8(CurrentDir().str()));
  if (!childOfSuite) detail::WarnIfMapNotUtf8();  // said once, by the program started first
  JournalStart();
  int code = 0;
  bool broke = false;
  const RuntimeError* failed = nullptr;
  RuntimeError failure;
  std::string report, note;
  std::vector<std::string> causes;  // the host's words, when the end is a failure
  bool stopped = false;             // a run-time error or a stop, not Ctrl-Break
  try {
    code = body();
    detail::EndPrinterJobs();  // where a Ctrl-Break can still end the program
  } catch (const HaltRequest& h) {
    code = h.code;
    if (code == 255) {
      broke = true;
      LogEvent("stopped by Ctrl-Break");
    } else {
      stopped = true;
      causes = HostCauseLines();
      LogEvent(WithCause("stop: " + StopText(), causes));
    }
  } catch (const RuntimeError& e) {
    code = e.code;
    stopped = true;
    failure = e;
    failed = &failure;
    report = RuntimeErrorReport(e);
    // A printer's failure comes with what its command said about it.
    if (e.code >= kDeviceErrorBase && e.code <= kDeviceGeneralFailure)
      note = detail::PrinterFailureNote();
    causes = HostCauseLines();
    LogEvent(WithCause(ToUtf8(report) + (note.empty() ? "" : " " + note), causes));
    try {
      WriteLn(report);
    } catch (const HaltRequest&) {
    }
  }
  detail::WriteScreenDump();
  RestoreConsole();
  if (!report.empty()) std::fprintf(stderr, "%s\n", ToUtf8(report).c_str());
  if (!note.empty()) std::fprintf(stderr, "%s\n", note.c_str());
  PrintHostLines(causes);
  for (const std::string& w : Warnings()) PrintHostLines({"warning: " + w});
  LogEvent("end, exit code " + std::to_string(code & 0xFF));
  detail::JournalMediaEnd();
  detail::JournalEvent("end",
                       {{"exit", code & 0xFF},
                        {"runtime_error", failed ? detail::Json(failed->code) : nullptr},
                        {"where", failed ? detail::Json(detail::Dos(failed->where)) : nullptr},
                        {"break", broke},
                        {"signal", nullptr}});
  if (!childOfSuite && !HostLogFailure().empty())
    PrintHostLines({HostLogFailure() + " (LOG in " + detail::MapFileInUse() + ")"});
  if (!childOfSuite && !detail::JournalFailure().empty())
    PrintHostLines({detail::JournalFailure() + " (LEDGER in " + detail::MapFileInUse() + ")"});
  if (stopped) PrintHostLines({"see: " + SiteCheckCommand()});
  return code & 0xFF;
}

}  // namespace dos
