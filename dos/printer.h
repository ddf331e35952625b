// Inside the file services: an open channel to LPT1 or LPT2.
//
// Opening never fails: DOS opens a printer without looking at it, so an
// absent printer shows at the first write. Each write goes out at once (one
// write(2) per call where the host takes it whole). When the printer cannot
// be reached or the write fails, the write waits the printer's timeout
// (poll/nanosleep, no spinning) and then reports 150 + the DOS device error:
//
//   152 not ready    the target is missing or refused (ENOENT, ENXIO, ENODEV,
//                    EACCES, EPERM, ENOTDIR, EBUSY), the command did not start
//   159 out of paper the host disk or quota is full (ENOSPC, EDQUOT)
//   150 write protected  a read-only file system (EROFS)
//   160 write fault  anything else (EIO, EPIPE: the command ended early)
//
// After a failure the next write tries to reach the printer afresh, so a
// readiness loop sees the printer once it is there. A directory target gets a
// new file LPTn-NNNN.PRN per job (the number one above the highest there); a
// command is started per job with its standard output on /dev/null and its
// standard error inherited; closing the job waits for the command, and a
// command that ends with a non-zero status makes the close report 160. A job
// left open when its file is destroyed is abandoned: the command gets the end
// of its input but is not waited for.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace dos::detail {

class PrinterChannel {
 public:
  explicit PrinterChannel(int number);
  ~PrinterChannel();
  PrinterChannel(const PrinterChannel&) = delete;
  PrinterChannel& operator=(const PrinterChannel&) = delete;

  int Write(const void* data, std::size_t n);
  int Close();
  // Ends the job without waiting for its command.
  void Abandon();

 private:
  int Start();  // 0 or the device error code, without waiting
  void Stop();
  void Wait() const;

  int number_;
  int fd_ = -1;
  pid_t child_ = -1;
};

// Device error code for a host errno (see above).
int PrinterError(int err);

}  // namespace dos::detail
