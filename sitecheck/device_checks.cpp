// The printers, the host log and the terminal.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "dos/drives.h"
#include "dos/site_tools.h"
#include "sitecheck/site_check.h"

namespace sitecheck {
namespace {

using PrinterConfig = dos::site::PrinterSettings;
using dos::site::PrinterKind;

std::string FirstWord(const std::string& command) { return dos::site::CommandProgram(command); }

// "" when the command's program is found, else why not.
std::string CommandFault(const std::string& command) {
  // Returns the empty string as success, so callers test the result with !empty() and put it
  // straight into their message. CheckPrinters uses it for a command printer, CheckPdfPrinter for
  // the command that takes the finished PDFs.
  std::string program = FirstWord(command);
  if (!FindOnPath(program).empty()) return "";
  // A name with a slash names one file, so PATH has no part in the message: "/opt/bin/spool" is
  // reported as not executable, plain "spool" as not on PATH.
  if (program.find('/') != std::string::npos) return program + " is not an executable file";
  // getenv gives null when PATH is unset; the test below keeps null out of the string and shows
  // "()" instead.
  const char* path = std::getenv("PATH");
  return program + " is not on PATH (" + (path ? path : "") + ")";
}

// The renderer a pdf printer starts: renderer=, else escp-render beside the
// drive map, beside the programs, or in the package.
std::string FindRenderer(const PrinterConfig& p) {
  // A configured renderer is final: if it cannot be executed the result is empty, with no fallback
  // to the places below. CheckPdfPrinter tells the two failures apart by looking at p.renderer
  // again.
  if (!p.renderer.empty()) return Can(p.renderer, "x") ? p.renderer : "";
  std::string programs = dos::HostPath("C:\\ZORVA");
  // The order is the precedence, and the first hit wins. Directories are ruled out first because
  // execute permission on a directory means search, which would otherwise pass for a program.
  for (std::string c :
       {p.site + "/escp-render", programs + "/escp-render", programs + "/../escp/escp-render",
        std::string("/usr/lib/zorva/escp-render"), std::string("/usr/local/lib/zorva/escp-render")})
    if (!IsDirectory(c) && Can(c, "x")) return c;
  return "";
}

// A file, directory or device target, as the printer opens it per job.
void CheckPathPrinter(Report& r, const std::string& what, const std::string& target) {
  struct stat st {};
  if (stat(target.c_str(), &st) != 0) {
    // Cuts the last path component: "/srv/out/lpt1.prn" gives "/srv/out". Making a file there
    // takes write and search permission on that directory, hence "wx".
    std::string dir = target.substr(0, target.find_last_of('/'));
    if (Can(dir, "wx")) return r.Ok(what + ": a file made at the first job");
    return r.Bad(what + ": not there, and " + User() + " cannot make it in " + dir +
                     " (the printer is never ready, 152)",
                 GrantAdvice(dir));
  }
  const char* kind = S_ISDIR(st.st_mode)    ? "a directory, one file per job"
                     : S_ISCHR(st.st_mode)  ? "a device node"
                     : S_ISFIFO(st.st_mode) ? "a FIFO"
                                            : "a file, appended to";
  // Jobs become new files in a directory, which takes "wx"; a file, device or FIFO is itself
  // opened for writing, so "w" is enough.
  if (!Can(target, S_ISDIR(st.st_mode) ? "wx" : "w")) {
    std::string todo = S_ISCHR(st.st_mode)
                           ? "add " + User() + " to the device's group (" + OwnerAndMode(target) +
                                 "), usually lp: adduser " + User() + " lp"
                           : GrantAdvice(target);
    return r.Bad(
        what + ": " + kind + ", not writable for " + User() + " (the printer is never ready, 152)",
        todo);
  }
  r.Ok(what + ": " + kind + ", writable for " + User());
}

// Tests run in the order directory, renderer, hand-over command, and the first fault returns, so a
// printer gets one report line even when several things are wrong.
void CheckPdfPrinter(Report& r, const std::string& what, const PrinterConfig& p) {
  // The advice depends on which half failed: an existing directory needs its rights changed,
  // anything else needs mkdir.
  if (!IsDirectory(p.target) || !Can(p.target, "wx"))
    return r.Bad(what + ": the directory is not there or not writable for " + User() +
                     " (the printer is never ready, 152)",
                 IsDirectory(p.target) ? GrantAdvice(p.target) : "mkdir -p '" + p.target + "'");
  std::string renderer = FindRenderer(p);
  if (renderer.empty())
    return r.Bad(what + ": no renderer: " +
                     (p.renderer.empty() ? "no escp-render beside the drive map (" + p.site +
                                               "), the programs or in /usr/lib/zorva"
                                         : p.renderer + " is not executable") +
                     "; its jobs are kept, but no PDF is made",
                 "install the renderer (zorva-install-site " + SiteDir() +
                     " puts one beside the map), or give renderer=PATH");
  // The hand-over command is optional, but once configured its absence is a fault even though the
  // directory and renderer have passed.
  if (!p.handOver.empty())
    if (std::string fault = CommandFault(p.handOver); !fault.empty())
      return r.Bad(what + ": the command for its PDFs: " + fault,
                   "install it, or name it with its path");
  r.Ok(what + ": a directory writable for " + User() + ", drawn by " + renderer);
}

}  // namespace

// Each branch of the switch reports exactly one line, so the report has one for LPT1 and one for
// LPT2 whatever their kind.
void CheckPrinters(Report& r) {
  for (int n = 1; n <= 2; ++n) {
    const PrinterConfig p = dos::site::PrinterSettingsOf(n);
    std::string what = "LPT" + std::to_string(n) + " " + p.target;
    switch (p.kind) {
      case PrinterKind::kNone:
        // A printer missing from the map is reported as Ok, since a site may do without it; the
        // text only says who would miss it.
        r.Ok("LPT" + std::to_string(n) + ": not in the drive map: never ready" +
             (n == 1 ? " (DRUCKEN waits for it)"
                     : " (the two-printer edition and KALIBRO need it)"));
        break;
      case PrinterKind::kCommand:
        // The label shows the program alone, not the whole command line, and uses the same
        // FirstWord that CommandFault searches for.
        if (std::string fault = CommandFault(p.target); !fault.empty()) {
          r.Bad("LPT" + std::to_string(n) + " |" + FirstWord(p.target) + ": " + fault +
                    " (the printer is never ready, 152)",
                "install it, or name it with its path");
        } else {
          r.Ok("LPT" + std::to_string(n) + " |" + FirstWord(p.target) + ": found as " +
               FindOnPath(FirstWord(p.target)));
        }
        break;
      case PrinterKind::kPdf:
        CheckPdfPrinter(r, "LPT" + std::to_string(n) + " pdf " + p.target, p);
        break;
      case PrinterKind::kFile:
      case PrinterKind::kDirectory:
      case PrinterKind::kDevice:
        CheckPathPrinter(r, what, p.target);
        break;
      default:
        r.Ok(what + ": not looked at by the check");
    }
  }
}

void CheckLog(Report& r) {
  const std::string& log = dos::site::HostLogFile();
  // An empty name means logging is switched off, which is a valid choice and no fault.
  if (log.empty()) return r.Ok("no LOG line: nothing is logged (add \"LOG zorva.log\" to the map)");
  std::string what = "the host log " + log;
  struct stat st {};
  if (stat(log.c_str(), &st) != 0) {
    std::string dir = log.substr(0, log.find_last_of('/'));
    if (Can(dir, "wx")) return r.Ok(what + ": made at the first event");
    return r.Bad(what + ": cannot be made in " + dir + " by " + User() + " (nothing is logged)",
                 IsDirectory(dir) ? GrantAdvice(dir) : "mkdir -p '" + dir + "', or correct LOG");
  }
  // Must come before the write test at the end, which a writable directory could pass although no
  // log can be written to it.
  if (S_ISDIR(st.st_mode))
    return r.Bad(what + ": is a directory (nothing is logged)", "name a file in the LOG line");
  if (S_ISFIFO(st.st_mode)) {
    // Opened as the programs open it, without waiting; nothing is written.
    int fd = open(log.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody reads it; a blocking
    // open would hang the check until a reader came.
    if (fd < 0)
      return r.Bad(what + ": a FIFO that no program reads now (its events are lost)",
                   "start its reader before the programs, or log to a file");
    close(fd);
    return r.Ok(what + ": a FIFO, read by a program now");
  }
  if (!Can(log, "w"))
    return r.Bad(what + ": not writable for " + User() + " (nothing is logged)", GrantAdvice(log));
  r.Ok(what + ": writable for " + User());
}

void CheckTerminal(Report& r) {
  // Either end will do: with the report piped into a pager, standard input is still the terminal
  // and is the one examined.
  int fd = isatty(STDIN_FILENO) ? STDIN_FILENO : isatty(STDOUT_FILENO) ? STDOUT_FILENO : -1;
  if (fd < 0) return;  // not run on a terminal: nothing to say of one
  const char* term = std::getenv("TERM");
  std::string error;
  if (!dos::site::TerminalKnown(fd, &error))
    return r.Bad("the terminal (TERM=" + std::string(term ? term : "") + "): " + error,
                 "set TERM to a terminal terminfo knows (e.g. xterm-256color), or install "
                 "ncurses-term");
  // Zeroed so that a failed ioctl is reported as "0 x 0" rather than with stray numbers.
  struct winsize ws {};
  // Both dimensions must reach the size of the fixed screen. A 25-row window whose tmux status
  // line takes one row leaves 80 x 24 and fails, which is why the advice mentions it.
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col < 80 || ws.ws_row < 25)
    return r.Bad("the terminal (TERM=" + std::string(term ? term : "") + ") is " +
                     std::to_string(ws.ws_col) + " x " + std::to_string(ws.ws_row) +
                     ", the programs need 80 x 25",
                 "make it larger (in tmux: tmux set status off)");
  r.Ok("the terminal (TERM=" + std::string(term ? term : "") + "): " + std::to_string(ws.ws_col) +
       " x " + std::to_string(ws.ws_row));
}

}  // namespace sitecheck
