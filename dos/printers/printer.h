// Inside the file services: an open channel to LPT1 or LPT2.
//
// Opening never fails: DOS opens a printer without looking at it, so an
// absent printer shows at the first write. Each write goes out at once (one
// write(2) per call where the host takes it whole). When the printer cannot
// be reached or the write fails, the write waits the printer's timeout
// (poll/nanosleep, no spinning) and then reports 150 + the DOS device error:
//
//   152 not ready    the target is missing or refused (ENOENT, ENXIO, ENODEV,
//                    EACCES, EPERM, ENOTDIR, EBUSY), the command did not start,
//                    a socket printer's host refused, is unknown or does not
//                    answer, or the printer took nothing for the timeout
//   159 out of paper the host disk or quota is full (ENOSPC, EDQUOT)
//   150 write protected  a read-only file system (EROFS)
//   160 write fault  anything else (EIO, EPIPE: the command ended early or a
//                    socket printer closed the connection; ECONNRESET)
//
// The timeout bounds every write: a device node, a pipe or a command is
// written without blocking, and a write that makes no progress for the
// timeout fails with 152 (a printer that stopped taking data is not ready).
// A terminal (a serial or USB-serial printer) is put into raw mode on open:
// no output processing (no CR before LF), no echo; its line settings (speed,
// character size, parity, flow control) stay as the port has them.
//
// After a failure the next write tries to reach the printer again, so a
// readiness loop sees the printer once it is there. A directory target gets a
// file LPTn-NNNN.PRN per job (printers/job_file.h), made at the job's first
// byte; after a failed write the file keeps what went through before it, and
// the retries write on in the same file, so a directory that cannot take the
// job (a full disk) holds at most one file per job. A job that never got a
// byte leaves no file. A pdf printer (printers/pdf.h) is a directory printer
// whose jobs are drawn as PDFs beside them when they close, unless their
// last write failed.
//
// A command is started per job, in a process group of its own, with its
// standard output on /dev/null and its standard error kept in a temporary
// file (never on the screen). Closing the job lets the command take what is
// still in its pipe, failing with 152 when it takes nothing for the timeout
// (a command that never reads), then waits for its end (Ctrl-Break stops the
// wait); a command that ends with a non-zero status makes the close report
// 160. A job that failed has its command ended (SIGTERM, then SIGKILL). A job
// left open when its channel is destroyed is abandoned: the command gets the
// end of its input but is not waited for.
//
// Every wait (a connect with its name look-up, a write, the wait after a
// failure, a close) looks for a Ctrl-Break at least every 100 ms and ends
// the program there as CheckBreak does; a socket job is then aborted.
//
// Every failure is logged in the host log (base/log.h) with the target (a command
// by its program only), the reason and the last line the command wrote to its
// standard error; a readiness loop that fails again and again logs its first
// failure only, until a write succeeds.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dos/base/journal.h"

namespace dos::detail {

struct PrinterConfig;

class PrinterChannel {
 public:
  explicit PrinterChannel(int number);
  ~PrinterChannel();
  PrinterChannel(const PrinterChannel&) = delete;
  PrinterChannel& operator=(const PrinterChannel&) = delete;

  [[nodiscard]] int Write(const void* data, std::size_t n);
  [[nodiscard]] int Close();
  // Ends the job without waiting for its command.
  void Abandon();
  // A socket job still open: ended as at a close (EndPrinterJobs).
  void EndConnectionAtProgramEnd();

 private:
  // 0 or the device error code, without waiting; by kind.
  // firstByte: the job's first byte is there (a socket connects then).
  [[nodiscard]] int Start(bool firstByte);
  [[nodiscard]] int Connect(const PrinterConfig& p);
  [[nodiscard]] int CloseConnection();
  [[nodiscard]] int StartDirectoryJob(const std::string& dir, bool pdf);
  [[nodiscard]] int OpenJobFile();
  void EndJobFile();
  [[nodiscard]] int StartPath(const PrinterConfig& p);
  [[nodiscard]] int StartCommand(const PrinterConfig& p);
  // The end of a job, by kind.
  [[nodiscard]] int CloseJobFile();
  [[nodiscard]] int CloseCommandJob();
  enum class Drained { kTaken, kBreak, kStuck };
  [[nodiscard]] Drained DrainCommand(int& status, bool& ended, int& unread);
  [[nodiscard]] bool AwaitCommand(int& status, bool& broke);
  // Ends the job after a failure: the command gets at most graceMs to end on
  // its own before it is ended. Returns the last line of its standard error.
  std::string EndFailedJob(int graceMs);
  [[nodiscard]] int Failed(int code, const std::string& why, const std::string& message);
  // On a Ctrl-Break: a connection is aborted, and CheckBreak ends the program.
  void BreakOff();
  std::string Described() const;
  std::string NotStarted(const std::string& why) const;
  int TimeoutMs() const;
  // The journal's "print" for the job that ends, when it took bytes.
  void JournalJob();

  int number_;
  int fd_ = -1;
  bool polled_ = false;     // written without blocking, bounded by the timeout
  bool connected_ = false;  // fd_ is a socket printer's connection
  pid_t child_ = -1;
  int errFd_ = -1;        // the command's standard error
  bool failing_ = false;  // a failure is logged; no further one until a success
  // A job in a directory (a directory or pdf printer).
  std::string jobDir_;         // "" for a job that goes elsewhere
  std::string jobFile_;        // its file, once its first byte came
  std::int64_t jobBytes_ = 0;  // what went through to it (-1: unknown)
  bool pdf_ = false;           // drawn at its end
  std::string why_;            // the cause of a failed start, where errno does not say it
  std::string cause_;          // the host cause of the next failure, where why is not it
  bool closing_ = false;       // in Close: a failure is the close's
  // The job as the journal records it (while journalling).
  std::unique_ptr<Digests> digests_;
  std::int64_t printed_ = 0;  // bytes the printer took
  std::string printedFile_;   // the job's file in a directory, once made
};

// Ends every socket job still open, as at a close, while the program can
// still end on a Ctrl-Break (KALIBRO never closes its printer): called when
// the program's body has returned. A failure is logged; the exit code stays.
void EndPrinterJobs();

// The message of the printer failure that stands (none has succeeded since):
// "LPTn: " + the last line its command wrote to standard error, or "".
const std::string& PrinterFailureNote();

// A temporary file for a command's standard error, already unlinked (-1 when
// none can be made), and the last non-empty line written to it, made safe to
// show: how a printer or a pdf printer's helpers report their failures.
[[nodiscard]] int CommandMessageFile();
std::string LastMessageLine(int fd);

// Device error code for a host errno (see above).
[[nodiscard]] int PrinterError(int err);

}  // namespace dos::detail
