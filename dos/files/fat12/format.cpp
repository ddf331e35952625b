// Formatting: the standard diskette formats and a fresh, empty image of one.

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <vector>

#include "dos/base/host_cause.h"
#include "dos/base/host_io.h"
#include "dos/errors.h"
#include "dos/files/fat12/boot_sector.h"
#include "dos/files/fat12/fat12.h"
#include "dos/files/fat12/fat_layout.h"

namespace dos::fat12 {

using layout::kSector;

namespace {

constexpr Format kFormats[] = {
    {1440, 2880, 0xF0, 1, 224, 9, 18, 2},
    {1200, 2400, 0xF9, 1, 224, 7, 15, 2},
    {720, 1440, 0xF9, 2, 112, 3, 9, 2},
    {360, 720, 0xFD, 2, 112, 2, 9, 2},
};

std::uint32_t NewSerial() {
  static std::uint32_t counter = 0;
  struct timeval tv {};
  gettimeofday(&tv, nullptr);
  std::uint32_t s =
      static_cast<std::uint32_t>(tv.tv_sec) << 20 ^ static_cast<std::uint32_t>(tv.tv_usec);
  s ^= static_cast<std::uint32_t>(getpid()) << 8;
  s += ++counter * 0x9E3779B9u;
  return s;
}

}  // namespace

// The whole image: the boot sector, both FATs with their media entries, an
// empty root and empty data.
std::vector<std::uint8_t> FreshImage(const Format& f) {
  std::vector<std::uint8_t> img(static_cast<std::size_t>(f.totalSectors) * kSector, 0);
  MakeBootSector(f, NewSerial(), img.data());
  for (int k = 0; k < 2; ++k) {
    std::uint8_t* fat = img.data() + kSector * (1 + k * f.sectorsPerFat);
    layout::SetFatEntry(fat, 0, static_cast<std::uint16_t>(0xF00 | f.media));
    layout::SetFatEntry(fat, 1, layout::kEndOfChain);
  }
  return img;
}

const Format* FindFormat(int kilobytes) {
  for (const Format& f : kFormats)
    if (f.kilobytes == kilobytes) return &f;
  return nullptr;
}

int FormatImage(const std::string& path, const Format& f) {
  std::vector<std::uint8_t> img = FreshImage(f);
  // Written beside it and linked into place, so that no reader ever sees
  // half an image and an image that appeared meanwhile is not replaced.
  // A failure notes the step that failed with the host's reason: the drive
  // then reports no diskette, and this is why.
  std::string tmp = path + ".new-XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) {
    NoteHostError("format diskette (mkstemp)", "", path + ".new-XXXXXX", errno);
    return kAccessDenied;
  }
  mode_t mask = umask(0);
  umask(mask);
  const char* failed = nullptr;
  int err = 0;
  if (fchmod(fd, 0666 & ~mask) != 0) failed = "fchmod", err = errno;
  else if (detail::WriteAll(fd, img.data(), img.size()) != img.size())
    failed = "write", err = errno;
  if (close(fd) != 0 && failed == nullptr) failed = "close", err = errno;
  if (failed != nullptr) {
    unlink(tmp.c_str());
    NoteHostError(std::string("format diskette (") + failed + ")", "", tmp, err);
    return kDeviceGeneralFailure;
  }
  int r = kOk;
  if (link(tmp.c_str(), path.c_str()) != 0) {
    NoteHostError("format diskette (link)", "", path, errno);
    r = kAccessDenied;
  }
  unlink(tmp.c_str());
  return r;
}

}  // namespace dos::fat12
