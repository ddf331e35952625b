// The FAT12 engine's medium on a diskette drive's block device (see
// device_medium.h).

#include "dos/files/fat12/device_medium.h"

#include <errno.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "dos/errors.h"
#include "dos/files/fat12/boot_sector.h"
#include "dos/files/fat12/fat_layout.h"
#include "dos/files/fat12/look_only.h"

namespace dos::fat12 {

using layout::kSector;

namespace {

constexpr std::size_t kHeadBytes = 64;  // what tells one diskette from another

// A first sector that some system would take for its own: a FAT boot sector
// (of any FAT: a jump and a sane parameter block) or one signed 55 AA.
bool HoldsBootSector(const std::uint8_t* b) {
  Geometry g;
  std::string why;
  if (ParseBootSector(b, g, why) || (b[510] == 0x55 && b[511] == 0xAA)) return true;
  std::uint32_t bytes = layout::Get(b, layout::boot::kBytesPerSector);
  std::uint32_t perCluster = layout::Get(b, layout::boot::kSectorsPerCluster);
  bool jump = b[0] == 0xEB || b[0] == 0xE9;
  return jump && (bytes == 512 || bytes == 1024 || bytes == 2048 || bytes == 4096) &&
         perCluster != 0 && (perCluster & (perCluster - 1)) == 0;
}

// All zeros, or all F6, the fill of a low-level format.
bool IsBlank(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty() || (bytes[0] != 0x00 && bytes[0] != 0xF6)) return false;
  for (std::uint8_t b : bytes)
    if (b != bytes[0]) return false;
  return true;
}

}  // namespace

DeviceMedium::DeviceMedium(std::string path, bool fixed, const Format* format, std::string drive)
    : path_(std::move(path)), fixed_(fixed), format_(format), drive_(std::move(drive)) {}

// The device by the rules, its cached sectors dropped so that what is read
// next comes from the diskette in the drive now.
int DeviceMedium::OpenDevice() {
  int r = dev_.Open(path_, fixed_, drive_);
  if (r != kOk) return r;
  bytes_ = static_cast<std::uint64_t>(dev_.Size());
  sequence_ = dev_.Sequence();
  readOnlyReason_ = dev_.ReadOnly() ? "the diskette is write-protected" : "";
  dev_.DropCache();
  return kOk;
}

int DeviceMedium::Open() {
  Close();
  formatSeen_.clear();
  int r = OpenDevice();
  if (r == kOk) r = Read(boot_, sizeof boot_, 0);
  if (r == kOk && format_ != nullptr && !HoldsBootSector(boot_)) r = FormatBlank();
  return r;
}

void DeviceMedium::Close() {
  // Every change syncs at its end: what is still unsynced here is left by a
  // change that failed and said so, and a failed sync notes its cause.
  if (dev_.IsOpen() && dirty_) (void)Sync();
  dev_.Close();
  sameIn_ = 0;
  locked_ = false;
}

void DeviceMedium::LetGo() {
  if (!locked_) Close();
}

Medium::ChangeLine DeviceMedium::Look(bool mounted) {
  if (!mounted) return ChangeLine::kChanged;  // what did not mount is tried again
  if (dev_.IsOpen()) {
    if (sameIn_ == CallSerial()) return ChangeLine::kSame;  // looked at in this call
    if (dev_.Changed()) return ChangeLine::kChanged;
    sameIn_ = CallSerial();
    return ChangeLine::kSame;
  }
  // Let go meanwhile: open again and see whether it is the same diskette.
  std::uint64_t bytes = bytes_, sequence = sequence_;
  int r = OpenDevice();
  if (r == kDeviceNotReady) return ChangeLine::kNotReady;
  if (r != kOk) return ChangeLine::kUnreadable;
  if (bytes_ != bytes || sequence_ != sequence) return ChangeLine::kChanged;
  std::uint8_t head[kHeadBytes];
  if (dev_.ReadAt(head, sizeof head, 0) != 0 || std::memcmp(head, boot_, sizeof head) != 0)
    return ChangeLine::kChanged;
  return ChangeLine::kSame;
}

// The exclusive open is the lock: no other program has the device while it
// is open.
int DeviceMedium::Lock() {
  locked_ = true;
  return kOk;
}

int DeviceMedium::Read(void* buf, std::size_t n, std::int64_t offset) {
  int err = dev_.IsOpen() ? dev_.ReadAt(buf, n, offset) : EBADF;
  if (err == 0) {
    // The format a look-only open only pretends to have made.
    auto from = static_cast<std::uint64_t>(offset);
    if (from < formatSeen_.size()) {
      std::size_t k = std::min<std::size_t>(n, formatSeen_.size() - from);
      std::memcpy(buf, formatSeen_.data() + from, k);
    }
    return kOk;
  }
  NoteCause("read diskette",
            "sector " + std::to_string(offset / kSector) + ": " + std::strerror(err));
  return kDeviceGeneralFailure;
}

int DeviceMedium::Write(const void* buf, std::size_t n, std::int64_t offset) {
  if (detail::LookOnly()) {
    NoteCause("write diskette", "only looked at: nothing is written");
    return kDeviceWriteProtected;
  }
  dirty_ = true;
  int err = dev_.IsOpen() ? dev_.WriteAt(buf, n, offset) : EBADF;
  if (err == 0) return kOk;
  NoteCause("write diskette",
            "sector " + std::to_string(offset / kSector) + ": " + std::strerror(err));
  return err == EROFS || err == EPERM || err == EACCES ? kDeviceWriteProtected
                                                       : kDeviceGeneralFailure;
}

int DeviceMedium::Sync() {
  if (!dirty_) return kOk;
  dirty_ = false;
  int err = dev_.IsOpen() ? dev_.Sync() : EBADF;
  if (err == 0) return kOk;
  NoteError("write diskette", err);
  return kDeviceGeneralFailure;
}

// Only the system area is written, as a quick format does: the boot sector,
// both FATs and the empty root; the data clusters are free by the FAT.
int DeviceMedium::FormatBlank() {
  if (dev_.ReadOnly()) return kOk;  // it mounts as no diskette of ours
  std::uint64_t size = std::uint64_t{format_->totalSectors} * kSector;
  if (bytes_ != size) {
    NoteCause("format diskette",
              std::to_string(bytes_) + " bytes, not the " + std::to_string(size) +
                  " of format=" + std::to_string(format_->kilobytes) + ": not formatted");
    return kDeviceGeneralFailure;
  }
  std::vector<std::uint8_t> image = FreshImage(*format_);
  std::size_t system = (1u + 2u * format_->sectorsPerFat) * kSector +
                       std::size_t{format_->rootEntries} * layout::kEntryBytes;
  // Blank is what a diskette fresh from the factory or from a low-level
  // format holds where the system area goes: one fill byte throughout. Any
  // other file system (ext2 leaves its first sector empty) is data, and so
  // is whatever libblkid recognises anywhere on the diskette (an ISO 9660
  // one begins with 32 KiB of zeros).
  std::vector<std::uint8_t> was(system);
  if (Read(was.data(), system, 0) != kOk) return kDeviceGeneralFailure;
  if (!IsBlank(was)) {
    NoteCause("format diskette",
              "the diskette holds data that is no FAT file system: not formatted");
    return kDeviceGeneralFailure;
  }
  std::string error;
  std::string found = detail::RecognisedContent(dev_.Fd(), error);
  if (!error.empty()) {
    NoteCause("format diskette", error + ": not formatted");
    return kDeviceGeneralFailure;
  }
  if (!found.empty()) {
    NoteCause("format diskette", "the diskette holds data (" + found + "): not formatted");
    return kDeviceGeneralFailure;
  }
  if (detail::LookOnly()) {
    image.resize(system);
    formatSeen_ = std::move(image);
    std::memcpy(boot_, formatSeen_.data(), sizeof boot_);
    return kOk;
  }
  if (Write(image.data(), system, 0) != kOk || Sync() != kOk) return kDeviceGeneralFailure;
  std::memcpy(boot_, image.data(), sizeof boot_);
  return kOk;
}

}  // namespace dos::fat12
