// The pdf printer: the renderer and the hand-over command at the end of a job.

#include "dos/printers/pdf.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/base/child_start.h"
#include "dos/base/host_io.h"
#include "dos/base/log.h"
#include "dos/base/words.h"
#include "dos/ctrl_break.h"
#include "dos/printers/printer.h"

namespace dos::detail {
namespace {

// However many pages a job seems to have, a renderer or command that takes
// longer than this is taken for stuck.
constexpr int kHelperCeilingMs = 600000;

std::vector<std::string> pendingReports;
std::vector<PrinterChannel*> openJobs;

// Runs when the program ends, before the statics of the layer (the drive
// map, the host log) and of the program (its printer files) are destroyed.
void AtProgramEnd() {
  while (!openJobs.empty()) openJobs.back()->Abandon();
  for (const auto& line : pendingReports) std::fprintf(stderr, "%s\n", line.c_str());
  pendingReports.clear();
}

void Report(const std::string& event) {
  if (!HostLog().empty()) {
    LogEvent(event);
    return;
  }
  // The screen belongs to the program: the report waits for its end.
  pendingReports.push_back(OneLine(event));
}

std::string FromBase(const std::string& path, const std::string& base) {
  return path.empty() || path[0] == '/' ? path : JoinHost(base, path);
}

bool Executable(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

std::string FindRenderer(const PrinterConfig& p) {
  if (!p.renderer.empty()) return p.renderer;
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::vector<std::string> candidates;
  if (!p.site.empty()) candidates.push_back(JoinHost(p.site, "escp-render"));
  if (n > 0) {
    std::string dir(self, static_cast<std::size_t>(n));
    dir.erase(dir.find_last_of('/'));
    candidates.push_back(dir + "/escp-render");
    candidates.push_back(dir + "/../escp/escp-render");
  }
  candidates.push_back("/usr/lib/zorva/escp-render");
  candidates.push_back("/usr/local/lib/zorva/escp-render");
  for (const auto& c : candidates)
    if (Executable(c)) return c;
  return "";
}

void Sleep10ms() {
  struct timespec t {
    0, 10000000
  };
  nanosleep(&t, nullptr);
}

// The pages a job seems to have: one, one more per form feed, and one per
// 66 line feeds (an 11-inch page at 6 lines per inch) for text without them.
std::int64_t EstimatedPages(const std::string& prn) {
  std::int64_t feeds = 0, lines = 0;
  int fd = open(prn.c_str(), O_RDONLY | O_CLOEXEC);
  char buf[65536];
  ssize_t n;
  while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0) {
    feeds += std::count(buf, buf + n, '\f');
    lines += std::count(buf, buf + n, '\n');
  }
  if (fd >= 0) close(fd);
  return 1 + feeds + lines / 66;
}

// How long the helpers of a job may take: render-timeout= per page.
int HelperLimitMs(const PrinterConfig& p, const std::string& prn) {
  double ms = p.render_timeout * 1000.0 * static_cast<double>(EstimatedPages(prn));
  return static_cast<int>(std::clamp(ms, 10.0, static_cast<double>(kHelperCeilingMs)));
}

std::string Seconds(int ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g s", ms / 1000.0);
  return buf;
}

// Waits for pid, at most limitMs; "" when it ended (status set), otherwise
// why not, with the child ended.
std::string AwaitHelper(pid_t pid, const std::string& program, int limitMs, int& status) {
  for (int waited = 0;; waited += 10) {
    if (ChildEnded(pid, status)) return status == -1 ? "lost " + program : "";
    if (BreakPending() || waited >= limitMs) {
      kill(-pid, SIGKILL);
      (void)WaitForChild(pid);  // reaps what was just ended; why it ended is said below
      return BreakPending() ? program + " stopped by Ctrl-Break"
                            : program + " took longer than " + Seconds(limitMs);
    }
    Sleep10ms();
  }
}

// Runs argv with standard input and output on /dev/null and its standard
// error kept; "" when it ended with status 0, otherwise why not (with its
// last message).
std::string RunToEnd(std::vector<std::string> argv, int limitMs) {
  int messages = CommandMessageFile();
  ChildSetup setup;
  setup.argv = argv;
  setup.searchPath = true;
  setup.errors = messages >= 0 ? messages : kChildNull;
  Child c = StartChild(setup);
  if (!c.Started()) {
    if (messages >= 0) close(messages);
    return std::string("cannot start ") + argv[0] + ": " + std::strerror(c.error);
  }
  int status = 0;
  std::string why = AwaitHelper(c.pid, argv[0], limitMs, status);
  if (why.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
    why = argv[0] + (WIFEXITED(status)
                         ? " ended with status " + std::to_string(WEXITSTATUS(status))
                         : std::string(" was ended by signal ") + strsignal(WTERMSIG(status)));
  if (!why.empty()) {
    std::string message = LastMessageLine(messages);
    if (!message.empty()) why += "; its message: " + message;
  }
  if (messages >= 0) close(messages);
  return why;
}

}  // namespace

bool ParsePdfPrinter(const std::vector<std::string>& words, const std::vector<std::size_t>& starts,
                     std::size_t last, const std::string& line, const std::string& base,
                     PrinterConfig& p, std::string& why) {
  if (last < 3 || words[2].empty() || words[2][0] == '|') {
    why = "pdf needs the directory for its jobs";
    return false;
  }
  PrinterConfig c;
  c.kind = PrinterKind::kPdf;
  c.timeout = p.timeout;
  c.target = FromBase(words[2], base);
  c.site = base;
  std::size_t k = 3;
  for (; k < last && words[k][0] != '|'; ++k) {
    const std::string& w = words[k];
    if (w.rfind("width=", 0) == 0) {
      char* end = nullptr;
      errno = 0;
      double mm = std::strtod(w.c_str() + 6, &end);
      if (w.size() == 6 || *end != 0 || errno != 0 || !(mm >= 20 && mm <= 600)) {
        why = "bad width '" + w + "' (millimetres, 20 to 600)";
        return false;
      }
      c.width_mm = mm;
    } else if (w.rfind("render-timeout=", 0) == 0) {
      if (!ParseSeconds(std::string_view(w).substr(15), c.render_timeout) ||
          c.render_timeout < 0.01) {
        why = "bad render-timeout '" + w + "' (seconds per page, at least 0.01)";
        return false;
      }
    } else if (w.rfind("renderer=", 0) == 0 && w.size() > 9) {
      c.renderer = FromBase(w.substr(9), base);
    } else {
      why = "unknown option '" + w + "'";
      return false;
    }
  }
  if (k < last) {
    std::size_t from = starts[k] + 1;
    std::size_t to = last < words.size() ? starts[last] : line.size();
    c.hand_over = line.substr(from, to - from);
    if (SplitAtBlanks(c.hand_over, " \t").empty()) {
      why = "empty command after '|'";
      return false;
    }
  }
  p = c;
  return true;
}

void FinishPdfJob(int number, const std::string& prn) {
  const PrinterConfig& p = PrinterAt(number);
  std::string pdf = prn.substr(0, prn.size() - 4) + ".pdf";
  std::string job = "LPT" + std::to_string(number) + " pdf " + p.target + ": ";
  std::string name = prn.substr(prn.find_last_of('/') + 1);
  std::string renderer = FindRenderer(p);
  if (renderer.empty()) {
    Report(job + "no PDF of " + name +
           ": the renderer escp-render is not found (renderer= names it)");
    return;
  }
  std::vector<std::string> argv{renderer};
  if (p.width_mm > 0) {
    char mm[32];
    std::snprintf(mm, sizeof mm, "%g", p.width_mm);
    argv.insert(argv.end(), {"--width", mm});
  }
  argv.insert(argv.end(), {"--pdf", pdf, "--", prn});
  int limitMs = HelperLimitMs(p, prn);
  std::string why = RunToEnd(argv, limitMs);
  if (!why.empty()) {
    Report(job + "no PDF of " + name + ": " + why);
    return;
  }
  if (p.hand_over.empty()) return;
  std::vector<std::string> command = SplitAtBlanks(p.hand_over, " \t");
  command.push_back(pdf);
  why = RunToEnd(command, limitMs);
  // The program only: its arguments may carry a password.
  if (!why.empty())
    Report(job + name.substr(0, name.size() - 4) + ".pdf not handed to " + command[0] + ": " + why);
}

void JobFileOpened(PrinterChannel* channel) {
  static bool registered = false;
  if (!registered) std::atexit(AtProgramEnd);
  registered = true;
  JobFileEnded(channel);
  openJobs.push_back(channel);
}

void JobFileEnded(PrinterChannel* channel) {
  openJobs.erase(std::remove(openJobs.begin(), openJobs.end(), channel), openJobs.end());
}

}  // namespace dos::detail
