// zorva-write-diskette: a diskette image (a diskette put on the shelf by
// swap-diskette) onto the diskette in a real drive, read back and compared.
//
//   zorva-write-diskette [--fixed] [--verify-only] IMAGE DEVICE
//
// The device is taken by the rules of a drive map's device line (a block
// device, removable unless --fixed, not mounted or held, of a diskette's
// size), and the image (a file or a block device) must be as large as the
// diskette; its size is known before it is read. The device is opened once:
// the read-back uses the descriptor that wrote, past the kernel's cache
// (O_DIRECT), so it compares what is on that medium.
// Exit code 0 when the diskette holds the image, 1 when it does not or
// cannot be written or read, 2 for a wrong command line.
#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dos/site_tools.h"

namespace {

constexpr const char* kName = "zorva-write-diskette";
constexpr std::size_t kSector = 512;

const char kUsage[] = "Usage: zorva-write-diskette [--fixed] [--verify-only] IMAGE DEVICE\n";
const char kHelp[] =
    "Writes the diskette image IMAGE (for instance shelf/A-1.img of a site) onto\n"
    "the diskette in the drive DEVICE (/dev/disk/by-id/usb-..., /dev/sdX), reads\n"
    "it back and compares it with the image.\n"
    "  --verify-only  compare only, write nothing\n"
    "  --fixed        take a device that sysfs does not call removable (a loop\n"
    "                 device, a drive that says it is fixed)\n"
    "DEVICE must be a removable block device of the image's size (1474560,\n"
    "1228800, 737280 or 368640 bytes), neither mounted nor held by another\n"
    "program; everything on the diskette is overwritten.\n"
    "Exit code 0 when the diskette holds the image, 1 when it does not or\n"
    "cannot be written or read, 2 for a wrong command line.\n";

struct Call {
  bool fixed = false;
  bool verifyOnly = false;
  std::string image, device;
};

[[nodiscard]] int Fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", kName, what.c_str());
  return 1;
}

[[nodiscard]] int Print(const char* text) {
  if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
    std::perror("standard output");
    return 1;
  }
  return 0;
}

// -1 to go on, else the exit code (for --help, --version, a wrong call).
[[nodiscard]] int ParseCall(int argc, char** argv, Call& call) {
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") return Print(kUsage) != 0 ? 1 : Print(kHelp);
    if (a == "--version")
      return Print((std::string(kName) + " (ZORVA suite) " ZORVA_VERSION "\n").c_str());
    if (a == "--fixed") {
      call.fixed = true;
    } else if (a == "--verify-only") {
      call.verifyOnly = true;
    } else if (a.size() > 1 && a[0] == '-' && a != "--") {
      std::fprintf(stderr, "%s: unknown option %s\n%s", kName, a.c_str(), kUsage);
      return 2;
    } else if (a != "--" || !names.empty()) {
      names.push_back(a);
    }
  }
  if (names.size() != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  call.image = names[0];
  call.device = names[1];
  return -1;
}

// The image, its size checked before a byte is read: a regular file or a
// block device of a diskette's size. Opened without waiting, so that a FIFO
// is refused at once rather than waited on.
[[nodiscard]] bool ReadImage(const std::string& path, std::vector<std::uint8_t>& bytes,
                             std::string& error) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  std::int64_t size = -1;
  if (fstat(fd, &st) != 0) {
    error = path + ": " + std::strerror(errno);
  } else if (S_ISREG(st.st_mode)) {
    size = st.st_size;
  } else if (std::uint64_t dev = 0; S_ISBLK(st.st_mode) && ioctl(fd, BLKGETSIZE64, &dev) == 0) {
    size = static_cast<std::int64_t>(dev);
  } else {
    error = path + ": no diskette image (" +
            (S_ISFIFO(st.st_mode)  ? "a FIFO"
             : S_ISDIR(st.st_mode) ? "a directory"
             : S_ISBLK(st.st_mode)
                 ? std::string("a block device of unknown size: ") + std::strerror(errno)
                 : "not a file") +
            ")";
  }
  if (size >= 0 && !dos::site::IsDisketteSize(size)) {
    error = path + ": " + std::to_string(size) +
            " bytes is no diskette size (1474560, 1228800, 737280 or 368640)";
    size = -1;
  }
  if (size < 0) {
    close(fd);
    return false;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  if (got != bytes.size()) {
    error = path + ": cannot be read whole";
    return false;
  }
  return true;
}

// One track of the format at a time, as a drive writes it.
std::size_t TrackBytes(std::size_t size) {
  return (size == 1474560 ? 18 : size == 1228800 ? 15 : 9) * kSector;
}

// "writing  45 %" on the terminal, overwritten in place; nothing where
// standard error is no terminal (a log, a test).
class Progress {
 public:
  explicit Progress(const char* what) : what_(what), shown_(isatty(STDERR_FILENO) == 1) {}
  ~Progress() { Done(); }
  void At(std::size_t done, std::size_t whole) {
    if (!shown_) return;
    int percent = static_cast<int>(done * 100 / whole);
    if (percent == last_) return;
    last_ = percent;
    std::fprintf(stderr, "\r%s: %s %3d %%", kName, what_, percent);
    std::fflush(stderr);
  }
  void Done() {
    if (shown_ && last_ >= 0) std::fputs("\r\033[K", stderr);
    last_ = -1;
  }

 private:
  const char* what_;
  bool shown_;
  int last_ = -1;
};

[[nodiscard]] int WriteDiskette(const dos::site::RawDiskette& dev, const Call& call,
                                const std::vector<std::uint8_t>& image) {
  std::size_t track = TrackBytes(image.size());
  Progress progress("writing");
  for (std::size_t at = 0; at < image.size(); at += track) {
    progress.At(at, image.size());
    if (int err = dev.WriteAt(image.data() + at, track, static_cast<std::int64_t>(at)); err != 0) {
      progress.Done();
      return Fail(call.device + ": writing sector " + std::to_string(at / kSector) +
                  " failed: " + std::strerror(err));
    }
  }
  int err = dev.Sync();
  progress.Done();
  if (err != 0) return Fail(call.device + ": writing failed: " + std::strerror(err));
  return 0;
}

// Reads the diskette past the kernel's cache and compares it with the image,
// through the descriptor that wrote it: O_DIRECT set on it where the device
// takes that, else its cache dropped first.
[[nodiscard]] int Verify(const dos::site::RawDiskette& dev, const Call& call,
                         const std::vector<std::uint8_t>& image) {
  std::size_t track = TrackBytes(image.size());
  void* buffer = nullptr;
  if (posix_memalign(&buffer, 4096, track) != 0) return Fail("out of memory");
  auto* got = static_cast<std::uint8_t*>(buffer);
  int flags = fcntl(dev.Fd(), F_GETFL);
  if (flags < 0 || fcntl(dev.Fd(), F_SETFL, flags | O_DIRECT) != 0) dev.DropCache();
  Progress progress("comparing");
  int rc = 0;
  for (std::size_t at = 0; at < image.size() && rc == 0; at += track) {
    progress.At(at, image.size());
    if (int err = dev.ReadAt(got, track, static_cast<std::int64_t>(at)); err != 0) {
      progress.Done();
      rc = Fail(call.device + ": sector " + std::to_string(at / kSector) +
                " cannot be read: " + std::strerror(err));
    } else if (auto m = std::mismatch(got, got + track, image.begin() + at);
               m.first != got + track) {
      progress.Done();
      std::size_t byte = at + static_cast<std::size_t>(m.first - got);
      rc = Fail(call.device + " differs from " + call.image + " at byte " + std::to_string(byte) +
                " (sector " + std::to_string(byte / kSector) + ")");
    }
  }
  if (flags >= 0) fcntl(dev.Fd(), F_SETFL, flags);
  free(buffer);
  return rc;
}

[[nodiscard]] int Run(const Call& call) {
  std::vector<std::uint8_t> image;
  std::string error;
  if (!ReadImage(call.image, image, error)) return Fail(error);
  dos::site::RawDiskette dev;
  if (dev.Open(call.device, call.fixed, "--fixed") != 0) {
    std::optional<dos::site::Cause> cause = dos::site::LastCause();
    return Fail(call.device + ": " + (cause ? cause->reason : "cannot be opened"));
  }
  if (static_cast<std::size_t>(dev.Size()) != image.size())
    return Fail(call.image + " is " + std::to_string(image.size()) + " bytes, the diskette in " +
                call.device + " " + std::to_string(dev.Size()) +
                ": put in a diskette of the image's format");
  if (!call.verifyOnly) {
    if (dev.ReadOnly())
      return Fail(call.device + ": the diskette is write-protected (its tab is open)");
    std::printf("Writing %s onto %s ...\n", call.image.c_str(), call.device.c_str());
    std::fflush(stdout);
    if (int rc = WriteDiskette(dev, call, image); rc != 0) return rc;
  }
  if (int rc = Verify(dev, call, image); rc != 0) return rc;
  std::printf("%s holds %s (%zu bytes, compared).\n", call.device.c_str(), call.image.c_str(),
              image.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Call call;
  int rc = ParseCall(argc, argv, call);
  if (rc >= 0) return rc;
  return Run(call);
}
