// The printers LPT1 and LPT2 on the host.

#include "dos/printers/printer.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dos/base/child_start.h"
#include "dos/base/host_cause.h"
#include "dos/base/host_io.h"
#include "dos/base/log.h"
#include "dos/base/words.h"
#include "dos/ctrl_break.h"
#include "dos/errors.h"
#include "dos/printers/config.h"
#include "dos/printers/job_file.h"
#include "dos/printers/pdf.h"
#include "dos/printers/socket.h"

namespace dos::detail {
namespace {

std::string failureNote;
// The channels that exist, for the jobs still open when the program ends.
// Never destroyed: a program's printer files outlive the statics of the layer.
std::vector<PrinterChannel*>& channels = *new std::vector<PrinterChannel*>;

// The longest a printer's wait goes without looking for a Ctrl-Break.
constexpr std::int64_t kBreakSliceMs = 100;

std::int64_t NowMs() {
  struct timespec t {};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void SleepMs(std::int64_t ms) {
  if (ms <= 0) return;
  struct timespec left {};
  left.tv_sec = static_cast<time_t>(ms / 1000);
  left.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Sleeps ms, or less when a Ctrl-Break comes.
void SleepUnlessBreak(std::int64_t ms) {
  std::int64_t until = NowMs() + ms;
  for (std::int64_t left = ms; left > 0 && !BreakPending(); left = until - NowMs())
    SleepMs(std::min(left, kBreakSliceMs));
}

// A serial printer gets the bytes as they are: no CR added before LF, no
// echo of what it sends back. Speed, character size, parity and flow control
// are the port's settings and stay.
void MakeRaw(int fd) {
  struct termios t {};
  if (tcgetattr(fd, &t) != 0) return;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
}

// Writes all of data, with SIGPIPE held back so that a printer command that
// ended early gives EPIPE instead of ending us. A non-blocking target that
// takes nothing for timeoutMs gives ETIMEDOUT; a Ctrl-Break gives EINTR.
bool WriteAll(int fd, const char* data, std::size_t n, int timeoutMs, int& err) {
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  bool ok = true;
  std::int64_t lastProgress = NowMs();
  while (n > 0) {
    ssize_t w = write(fd, data, n);
    int e = errno;
    // A printer that takes nothing more must not hold the operator: a
    // Ctrl-Break during the wait ends the program as it would anywhere.
    if (BreakPending()) {
      err = EINTR;
      ok = false;
      break;
    }
    if (w > 0) {
      data += w;
      n -= static_cast<std::size_t>(w);
      lastProgress = NowMs();
      continue;
    }
    if (w == 0) {
      err = EIO;
      ok = false;
      break;
    }
    if (e == EINTR) continue;
    if (e != EAGAIN && e != EWOULDBLOCK) {
      err = e;
      ok = false;
      break;
    }
    std::int64_t left = timeoutMs - (NowMs() - lastProgress);
    if (left <= 0) {
      err = ETIMEDOUT;
      ok = false;
      break;
    }
    // Space to write again, an error or hang-up (the next write tells
    // which), a signal, or the timeout (the loop tells).
    struct pollfd p {
      fd, POLLOUT, 0
    };
    if (poll(&p, 1, static_cast<int>(std::min(left, kBreakSliceMs))) < 0 && errno != EINTR) {
      err = errno;
      ok = false;
      break;
    }
  }
  if (!ok && err == EPIPE) {
    struct timespec zero {};
    while (sigtimedwait(&pipeSet, nullptr, &zero) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

// Bytes written to a pipe that its reader has not taken yet; 0 when unknown.
int Unread(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

std::string StatusText(int status) {
  if (WIFEXITED(status))
    return "the command ended with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status))
    return std::string("the command was ended by signal ") + strsignal(WTERMSIG(status));
  return "the command ended";
}

std::string Seconds(int ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g s", ms / 1000.0);
  return buf;
}

}  // namespace

int CommandMessageFile() {
  const char* tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/zorva-lpt-XXXXXX";
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back(0);
  int fd = mkostemp(buf.data(), O_CLOEXEC);
  if (fd >= 0) unlink(buf.data());
  return fd;
}

std::string LastMessageLine(int fd) {
  if (fd < 0) return {};
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_size <= 0) return {};
  char tail[4096];
  off_t from = st.st_size > static_cast<off_t>(sizeof tail)
                   ? st.st_size - static_cast<off_t>(sizeof tail)
                   : 0;
  ssize_t n = pread(fd, tail, static_cast<std::size_t>(st.st_size - from), from);
  if (n <= 0) return {};
  std::string s(tail, static_cast<std::size_t>(n));
  while (!s.empty() &&
         (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
    s.pop_back();
  std::size_t nl = s.find_last_of("\n\r");
  if (nl != std::string::npos) s.erase(0, nl + 1);
  return OneLine(s, 300);
}

int PrinterError(int err) {
  switch (err) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case EACCES:
    case EPERM:
    case ENOTDIR:
    case EBUSY:
    case ETIMEDOUT:
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
      return kDeviceNotReady;
    case ENOSPC:
    case EDQUOT:
      return kDeviceOutOfPaper;
    case EROFS:
      return kDeviceWriteProtected;
    default:
      return kDeviceWriteFault;
  }
}

const std::string& PrinterFailureNote() { return failureNote; }

void EndPrinterJobs() {
  for (PrinterChannel* c : std::vector<PrinterChannel*>(channels)) c->EndConnectionAtProgramEnd();
}

PrinterChannel::PrinterChannel(int number) : number_(number) {
  channels.push_back(this);
  // Opening never fails: a printer that cannot be reached shows at the first
  // write, which starts the printer again while fd_ is not open.
  (void)Start(false);
}

// A job that was never closed (the program is ending, perhaps on Ctrl-Break
// while the printer took nothing) is let go without waiting for its command:
// a stuck printer must not keep the program from ending.
PrinterChannel::~PrinterChannel() {
  Abandon();
  std::erase(channels, this);
}

void PrinterChannel::EndConnectionAtProgramEnd() {
  if (!connected_) return;
  closing_ = true;
  (void)CloseConnection();  // the failure is logged; the exit code stays
  closing_ = false;
}

void PrinterChannel::Abandon() {
  JournalJob();
  // A connection is ended as at a close, unless on Ctrl-Break, within the
  // timeout: the printer gets what is on its way, or the job is aborted.
  if (connected_) {
    if (BreakPending() || EndConnection(fd_, TimeoutMs()) != 0) AbortConnection(fd_);
    else close(fd_);
    fd_ = -1;
  }
  connected_ = false;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  // A pdf printer's job ends here too (KALIBRO never closes its printer):
  // what it took is drawn and handed on, as a command printer's would be.
  EndJobFile();
  if (errFd_ >= 0) close(errFd_);
  errFd_ = -1;
  ReleaseGuard(child_);  // let go: it runs on to the end of its input
  child_ = -1;
}

// The end of a job in a directory: a job that never got a byte leaves no
// file; a pdf job whose last write went through is drawn. The job file is
// closed already.
void PrinterChannel::EndJobFile() {
  if (jobDir_.empty()) return;
  JobFileEnded(this);
  std::string file = std::move(jobFile_);
  bool draw = pdf_ && !failing_ && jobBytes_ > 0;
  struct stat st {};
  if (!file.empty() && jobBytes_ == 0 && stat(file.c_str(), &st) == 0 && st.st_size == 0)
    unlink(file.c_str());
  jobDir_.clear();
  jobFile_.clear();
  jobBytes_ = 0;
  // The print has succeeded whatever the drawing does: it reports, never fails.
  if (draw) FinishPdfJob(number_, file);
}

// What went to the printer, with the job file and its PDF where the printer
// keeps them; a command by its program only, as the log names it.
void PrinterChannel::JournalJob() {
  if (printed_ == 0 || !digests_) return;
  const PrinterConfig& p = PrinterAt(number_);
  std::string kind, target = p.target, pdf;
  struct stat st {};
  switch (p.kind) {
    case PrinterKind::kCommand:
      kind = "command";
      target = Described().substr(6);  // "LPTn |"
      break;
    case PrinterKind::kPdf:
      kind = "pdf";
      if (printedFile_.size() > 4) {
        pdf = printedFile_.substr(0, printedFile_.size() - 4) + ".pdf";
        if (stat(pdf.c_str(), &st) != 0) pdf.clear();
      }
      break;
    case PrinterKind::kSocket:
      kind = "socket";
      break;
    default:
      kind = !printedFile_.empty()                                    ? "directory"
             : stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) ? "device"
                                                                      : "file";
  }
  std::string sha256, sha1;
  digests_->Finish(sha256, sha1);
  JournalEvent("print", {{"printer", "LPT" + std::to_string(number_)},
                         {"kind", kind},
                         {"target", Host(target)},
                         {"job", printedFile_.empty() ? Json(nullptr) : Json(Host(printedFile_))},
                         {"pdf", pdf.empty() ? Json(nullptr) : Json(Host(pdf))},
                         {"bytes", printed_},
                         {"sha256", sha256}});
  digests_.reset();
  printed_ = 0;
  printedFile_.clear();
}

int PrinterChannel::TimeoutMs() const {
  // Never less than 10 ms, so that a readiness loop does not spin.
  double t = std::clamp(PrinterAt(number_).timeout, 0.01, 2147483.0);
  return static_cast<int>(std::lround(t * 1000));
}

// Why the command did not start, in the host's words: errno's, or that a
// program named without a directory is not on PATH.
std::string PrinterChannel::NotStarted(const std::string& why) const {
  std::vector<std::string> words = SplitAtBlanks(PrinterAt(number_).target, " \t");
  if (errno != ENOENT || words.empty() || words[0].find('/') != std::string::npos) return why;
  const char* path = std::getenv("PATH");
  return "not found on PATH (" + std::string(path != nullptr ? path : "") + ")";
}

// The printer as the log names it: a command by its program only (its
// arguments may carry a password).
std::string PrinterChannel::Described() const {
  const PrinterConfig& p = PrinterAt(number_);
  std::string name = "LPT" + std::to_string(number_);
  if (p.kind == PrinterKind::kCommand) {
    std::string_view cmd = p.target;
    cmd.remove_prefix(std::min(cmd.find_first_not_of(" \t"), cmd.size()));
    name.append(" |").append(cmd.substr(0, cmd.find_first_of(" \t")));
  } else if (p.kind == PrinterKind::kSocket) {
    name.append(" socket ").append(p.target);
  } else if (!p.target.empty()) {
    name.append(" ").append(p.target);
  }
  return name;
}

// Records a failure, logs it unless one is logged already, notes its host
// cause (the command's message follows the report on its own), and returns
// code.
int PrinterChannel::Failed(int code, const std::string& why, const std::string& message) {
  std::string lpt = "LPT" + std::to_string(number_);
  failureNote = message.empty() ? std::string() : lpt + ": " + message;
  std::string described = Described();
  if (!failing_) {
    char num[8];
    std::snprintf(num, sizeof num, "%03d", code);
    std::string event = described + ": " + why + " (device error " + num + ")";
    if (!message.empty()) event.append("; its message: ").append(message);
    LogEvent(event);
  }
  failing_ = true;
  NoteHostCause({(closing_ ? "close " : "write ") + lpt, "",
                 described.substr(std::min(described.size(), lpt.size() + 1)),
                 cause_.empty() ? why : cause_});
  cause_.clear();
  return code;
}

int PrinterChannel::Start(bool firstByte) {
  const PrinterConfig& p = PrinterAt(number_);
  polled_ = false;
  switch (p.kind) {
    case PrinterKind::kSocket:
      return firstByte ? Connect(p) : 0;
    case PrinterKind::kNone:
      errno = ENODEV;
      return kDeviceNotReady;
    case PrinterKind::kPdf:
      return StartDirectoryJob(p.target, true);
    case PrinterKind::kFile:
    case PrinterKind::kDirectory:
    case PrinterKind::kDevice:
      return StartPath(p);
    case PrinterKind::kCommand:
      return StartCommand(p);
  }
  return kDeviceNotReady;
}

// A socket job's connection, at its first byte.
int PrinterChannel::Connect(const PrinterConfig& p) {
  int err = 0;
  fd_ = ConnectPrinter(p.target, TimeoutMs(), err, why_);
  polled_ = connected_ = fd_ >= 0;
  errno = err;
  return fd_ >= 0 ? 0 : PrinterError(err);
}

// A job in a directory: its file comes with its first byte (OpenJobFile).
int PrinterChannel::StartDirectoryJob(const std::string& dir, bool pdf) {
  jobDir_ = dir;
  pdf_ = pdf;
  JobFileOpened(this);
  return 0;
}

// The job's file: made at its first byte, and after a failure the same file
// again, holding what went through.
int PrinterChannel::OpenJobFile() {
  int err = 0;
  if (jobFile_.empty()) {
    fd_ = CreateJobFile(jobDir_, number_, jobFile_, err);
    if (fd_ < 0 && err == EEXIST) why_ = "no job number is free in " + jobDir_;
  } else {
    fd_ = open(jobFile_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    err = errno;
  }
  errno = err;
  return fd_ >= 0 ? 0 : PrinterError(err);
}

// A directory (a job file), a device node or pipe, or a file appended to.
int PrinterChannel::StartPath(const PrinterConfig& p) {
  int err = ENXIO;
  struct stat st {};
  bool there = stat(p.target.c_str(), &st) == 0;
  if (there && S_ISDIR(st.st_mode)) {
    return StartDirectoryJob(p.target, false);
  } else if (there && !S_ISREG(st.st_mode)) {
    // Opened without waiting (a pipe nobody reads is not ready), and
    // written without blocking, each write bounded by the timeout.
    fd_ = open(p.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    err = errno;
    polled_ = fd_ >= 0;
    if (fd_ >= 0 && isatty(fd_)) MakeRaw(fd_);
  } else {
    fd_ = open(p.target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    err = errno;
  }
  errno = err;
  return fd_ >= 0 ? 0 : PrinterError(err);
}

// The command with the job on its standard input, written without blocking.
int PrinterChannel::StartCommand(const PrinterConfig& p) {
  ChildSetup setup;
  setup.argv = SplitAtBlanks(p.target, " \t");
  setup.searchPath = true;
  errno = ENOEXEC;
  if (setup.argv.empty()) return kDeviceNotReady;
  int data[2];
  if (pipe2(data, O_CLOEXEC) != 0) return kDeviceNotReady;
  int messages = CommandMessageFile();
  setup.input = data[0];
  setup.errors = messages >= 0 ? messages : kChildNull;
  Child c = StartChild(setup);
  close(data[0]);
  if (!c.Started()) {
    close(data[1]);
    if (messages >= 0) close(messages);
    errno = c.error;
    return kDeviceNotReady;
  }
  fcntl(data[1], F_SETFL, fcntl(data[1], F_GETFL) | O_NONBLOCK);
  fd_ = data[1];
  polled_ = true;
  child_ = c.pid;
  errFd_ = messages;
  return 0;
}

void PrinterChannel::BreakOff() {
  if (!BreakPending()) return;
  // What a stuck printer has not taken yet is not sent on after the end.
  if (connected_) AbortConnection(fd_), fd_ = -1;
  connected_ = false;
  CheckBreak();
}

std::string PrinterChannel::EndFailedJob(int graceMs) {
  // A job file keeps what went through; the retry writes on from there.
  if (fd_ >= 0 && !jobFile_.empty() && ftruncate(fd_, jobBytes_) != 0) jobBytes_ = -1;
  if (fd_ >= 0 && connected_) AbortConnection(fd_);
  else if (fd_ >= 0) close(fd_);
  connected_ = false;
  fd_ = -1;
  if (child_ > 0) {
    std::int64_t until = NowMs() + graceMs;
    pid_t w = 0;
    while ((w = waitpid(child_, nullptr, WNOHANG)) == 0 && NowMs() < until && !BreakPending())
      SleepMs(10);
    if (w == 0) {
      kill(-child_, SIGTERM);
      until = NowMs() + 100;
      while ((w = waitpid(child_, nullptr, WNOHANG)) == 0 && NowMs() < until) SleepMs(5);
      if (w == 0) {
        kill(-child_, SIGKILL);
        while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
        }
      }
    }
  }
  ReleaseGuard(child_);
  child_ = -1;
  std::string message = LastMessageLine(errFd_);
  if (errFd_ >= 0) close(errFd_);
  errFd_ = -1;
  return message;
}

int PrinterChannel::Write(const void* data, std::size_t n) {
  std::int64_t began = NowMs();
  // No byte, no job file and no connection.
  if (fd_ < 0 && n == 0 && (!jobDir_.empty() || PrinterAt(number_).kind == PrinterKind::kSocket))
    return 0;
  if (fd_ < 0) {
    why_.clear();
    int rc = jobDir_.empty() ? Start(true) : OpenJobFile();
    if (rc != 0) {
      BreakOff();  // a Ctrl-Break during the connect
      std::string why = !why_.empty() ? why_ : std::strerror(errno);
      if (PrinterAt(number_).kind == PrinterKind::kNone) why = "no printer in the drive map";
      else if (PrinterAt(number_).kind == PrinterKind::kCommand)
        cause_ = NotStarted(why), why = "the command cannot be started: " + why;
      // The timeout in all, the time a connect took included (a millisecond
      // more: the clock is read in whole ones).
      SleepUnlessBreak(TimeoutMs() + 1 - (NowMs() - began));
      BreakOff();
      return Failed(rc, why, {});
    }
  }
  int err = 0;
  if (WriteAll(fd_, static_cast<const char*>(data), n, polled_ ? TimeoutMs() : -1, err)) {
    if (!jobFile_.empty() && jobBytes_ >= 0) jobBytes_ += static_cast<std::int64_t>(n);
    if (Journalling() && n > 0) {
      if (!digests_) digests_ = std::make_unique<Digests>();
      digests_->Add(data, n);
      printed_ += static_cast<std::int64_t>(n);
      if (!jobFile_.empty()) printedFile_ = jobFile_;
    }
    const HostCause* cause = LastHostCause();
    if (failing_ && cause != nullptr && cause->operation == "write LPT" + std::to_string(number_))
      ClearHostCause();  // the printer is there again: no cause stands for it
    failing_ = false;
    failureNote.clear();
    return 0;
  }
  if (err == EINTR) BreakOff();
  std::string why = err == ETIMEDOUT && connected_ ? "took nothing for " + Seconds(TimeoutMs()) +
                                                         ", the job is aborted, not printed"
                    : err == ETIMEDOUT           ? "took nothing for " + Seconds(TimeoutMs())
                    : err == EPIPE && child_ > 0 ? "the command stopped reading"
                    : err == EPIPE && connected_ ? "the printer closed the connection"
                                                 : std::strerror(err);
  std::string message = EndFailedJob(err == ETIMEDOUT ? 0 : TimeoutMs());
  // A failed write takes the timeout in all, so that a readiness loop does not spin.
  SleepUnlessBreak(TimeoutMs() + 1 - (NowMs() - began));
  BreakOff();
  return Failed(PrinterError(err), why, message);
}

int PrinterChannel::Close() {
  closing_ = true;
  int rc = child_ > 0 ? CloseCommandJob() : connected_ ? CloseConnection() : CloseJobFile();
  closing_ = false;
  JournalJob();
  return rc;
}

// The printer takes what is still on its way, or the job fails and is
// aborted: the printer drops it instead of getting it after we said it failed.
int PrinterChannel::CloseConnection() {
  int err = EndConnection(fd_, TimeoutMs());
  if (err == 0) close(fd_);
  else AbortConnection(fd_);
  fd_ = -1;
  connected_ = false;
  if (err == 0) return 0;
  BreakOff();
  std::string why =
      err == ETIMEDOUT
          ? "took nothing for " + Seconds(TimeoutMs()) + ", the job is aborted, not printed"
      : err == ECONNRESET ? std::string(std::strerror(err)) + ", the job is not printed whole"
                          : std::strerror(err);
  return Failed(PrinterError(err), why, {});
}

int PrinterChannel::CloseJobFile() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  EndJobFile();
  return 0;
}

// The command takes what is still in its pipe, or fails for taking nothing.
// Sets ended and status when it ended meanwhile, unread to what it left.
PrinterChannel::Drained PrinterChannel::DrainCommand(int& status, bool& ended, int& unread) {
  unread = Unread(fd_);
  int seen = unread;
  std::int64_t lastProgress = NowMs();
  while (unread > 0) {
    if (waitpid(child_, &status, WNOHANG) == child_) {
      ended = true;
      unread = Unread(fd_);
      return Drained::kTaken;
    }
    if (BreakPending()) return Drained::kBreak;
    if (unread < seen) {
      seen = unread;
      lastProgress = NowMs();
    } else if (NowMs() - lastProgress >= TimeoutMs()) {
      return Drained::kStuck;
    }
    SleepMs(10);
    unread = Unread(fd_);
  }
  return Drained::kTaken;
}

// Until the command has ended (true); false when it is lost, or with broke
// set on Ctrl-Break (looked for every few milliseconds: a signal just
// before a blocking wait would go unseen).
bool PrinterChannel::AwaitCommand(int& status, bool& broke) {
  for (;;) {
    pid_t w = waitpid(child_, &status, WNOHANG);
    if (w == child_) return true;
    broke = BreakPending();
    if (broke || (w < 0 && errno != EINTR)) return false;
    SleepMs(5);
  }
}

int PrinterChannel::CloseCommandJob() {
  int status = 0, unread = 0;
  bool ended = false;
  switch (DrainCommand(status, ended, unread)) {
    case Drained::kBreak:
      Abandon();
      CheckBreak();
      return 0;
    case Drained::kStuck: {
      std::string message = EndFailedJob(0);
      return Failed(kDeviceNotReady,
                    "took nothing for " + Seconds(TimeoutMs()) + ", the job is lost", message);
    }
    case Drained::kTaken:
      break;
  }
  close(fd_);
  fd_ = -1;
  // It has the whole job: wait for its end.
  bool broke = false;
  if (!ended) ended = AwaitCommand(status, broke);
  if (broke) {
    Abandon();
    CheckBreak();
    return 0;
  }
  ReleaseGuard(child_);
  child_ = -1;
  int rc = 0;
  if (ended && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    rc = Failed(kDeviceWriteFault, StatusText(status), LastMessageLine(errFd_));
  } else if (unread > 0) {
    rc = Failed(
        kDeviceWriteFault,
        "the command ended without taking the last " + std::to_string(unread) + " bytes of the job",
        LastMessageLine(errFd_));
  } else {
    failing_ = false;
    failureNote.clear();
  }
  if (errFd_ >= 0) close(errFd_);
  errFd_ = -1;
  return rc;
}

}  // namespace dos::detail
