// The printers LPT1 and LPT2 on the host.

#include "dos/printer.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dos/child_start.h"
#include "dos/console.h"
#include "dos/files.h"
#include "dos/printer_config.h"

namespace dos::detail {
namespace {

std::vector<std::string> SplitBlanks(const std::string& s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// The next job file of a directory printer: LPT1-0001.PRN, LPT1-0002.PRN ...
int OpenJobFile(const std::string& dir, int number, int& err) {
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, "LPT%d-", number);
  int highest = 0;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    err = errno;
    return -1;
  }
  while (dirent* e = readdir(d)) {
    if (std::strncmp(e->d_name, prefix, 5) != 0) continue;
    int n = std::atoi(e->d_name + 5);
    if (n > highest) highest = n;
  }
  closedir(d);
  for (int n = highest + 1;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%04d.PRN", prefix, n);
    int fd = open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      err = errno;
      return -1;
    }
  }
}

// Writes all of data with SIGPIPE held back, so that a printer command that
// ended early gives EPIPE instead of ending us.
bool WriteAll(int fd, const char* data, std::size_t n, int& err) {
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  bool ok = true;
  while (n > 0) {
    ssize_t w = write(fd, data, n);
    // A printer that takes nothing more must not hold the operator: a
    // Ctrl-Break during the write (which then returns early) ends the program
    // as it would anywhere.
    if (BreakPending()) {
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
      CheckBreak();
    }
    if (w < 0) {
      if (errno == EINTR) continue;
      err = errno;
      ok = false;
      break;
    }
    if (w == 0) {
      err = EIO;
      ok = false;
      break;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  if (!ok && err == EPIPE) {
    struct timespec zero {};
    while (sigtimedwait(&pipeSet, nullptr, &zero) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

}  // namespace

int PrinterError(int err) {
  switch (err) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case EACCES:
    case EPERM:
    case ENOTDIR:
    case EBUSY:
    case ECONNREFUSED: return kDeviceNotReady;
    case ENOSPC:
    case EDQUOT: return kDeviceOutOfPaper;
    case EROFS: return kDeviceWriteProtected;
    default: return kDeviceWriteFault;
  }
}

PrinterChannel::PrinterChannel(int number) : number_(number) { Start(); }

// A job that was never closed (the program is ending, perhaps on Ctrl-Break
// while the printer took nothing) is let go without waiting for its command:
// a stuck printer must not keep the program from ending.
PrinterChannel::~PrinterChannel() { Abandon(); }

void PrinterChannel::Abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  child_ = -1;
}

int PrinterChannel::Start() {
  const PrinterConfig& p = PrinterAt(number_);
  int err = ENXIO;
  switch (p.kind) {
    case PrinterKind::kNone:
      return kDeviceNotReady;
    case PrinterKind::kFile:
    case PrinterKind::kDirectory:
    case PrinterKind::kDevice: {
      struct stat st {};
      if (stat(p.target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        fd_ = OpenJobFile(p.target, number_, err);
      } else if (stat(p.target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // Opened without waiting (a pipe nobody reads is not ready), then
        // written with waiting, as a device takes its time.
        fd_ = open(p.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        err = errno;
        if (fd_ >= 0) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
      } else {
        fd_ = open(p.target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0644);
        err = errno;
      }
      return fd_ >= 0 ? 0 : PrinterError(err);
    }
    case PrinterKind::kCommand: {
      std::vector<std::string> words = SplitBlanks(p.target);
      if (words.empty()) return kDeviceNotReady;
      int data[2], report[2];
      if (pipe2(data, O_CLOEXEC) != 0) return kDeviceNotReady;
      if (pipe2(report, O_CLOEXEC) != 0) {
        close(data[0]);
        close(data[1]);
        return kDeviceNotReady;
      }
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      pid_t pid = fork();
      if (pid < 0) {
        close(data[0]);
        close(data[1]);
        close(report[0]);
        close(report[1]);
        return kDeviceNotReady;
      }
      if (pid == 0) {
        ResetSignalsForChild();
        dup2(data[0], 0);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        execvp(argv[0], argv.data());
        ReportStartFailure(report[1]);
      }
      close(data[0]);
      close(report[1]);
      int e = 0;
      if (StartFailed(report[0], e)) {
        close(data[1]);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return kDeviceNotReady;
      }
      fd_ = data[1];
      child_ = pid;
      return 0;
    }
  }
  return kDeviceNotReady;
}

void PrinterChannel::Wait() const {
  // Never less than 10 ms, so that a readiness loop does not spin.
  double t = std::max(PrinterAt(number_).timeout, 0.01);
  struct timespec left {};
  left.tv_sec = static_cast<time_t>(t);
  left.tv_nsec = static_cast<long>((t - static_cast<double>(left.tv_sec)) * 1e9);
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void PrinterChannel::Stop() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (child_ > 0) {
    while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  child_ = -1;
}

int PrinterChannel::Write(const void* data, std::size_t n) {
  if (fd_ < 0) {
    int rc = Start();
    if (rc != 0) {
      Wait();
      return rc;
    }
  }
  int err = 0;
  if (WriteAll(fd_, static_cast<const char*>(data), n, err)) return 0;
  Stop();
  Wait();
  return PrinterError(err);
}

int PrinterChannel::Close() {
  int rc = 0;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (child_ > 0) {
    int status = 0;
    pid_t w;
    do {
      w = waitpid(child_, &status, 0);
    } while (w < 0 && errno == EINTR);
    if (w == child_ && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) rc = kDeviceWriteFault;
    child_ = -1;
  }
  return rc;
}

}  // namespace dos::detail
