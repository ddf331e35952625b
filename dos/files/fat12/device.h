// Inside the file services: a diskette in a real diskette drive, a block
// device such as a USB diskette drive (/dev/disk/by-id/usb-...).
//
// The FAT12 engine writes a device as it writes an image; this file decides
// whether a device may be written at all, so that a wrong line in the drive
// map or a wrong argument never reaches a hard disk or a mounted stick. A
// device is taken only when
// - it is a block device that sysfs calls removable, or the caller allows a
//   fixed one (the map line says `fixed`: a loop device, a drive sysfs
//   misjudges);
// - it is opened with O_EXCL, which the kernel refuses while the device is
//   mounted or another program holds it exclusively;
// - its size is that of a diskette format: 1474560, 1228800, 737280 or
//   368640 bytes.
// No diskette in the drive (ENOMEDIUM, a device node that is gone, a size of
// 0, as a detached loop device has) is a drive that is not ready (152). A
// read-only device (BLKROGET, or EROFS or EACCES when opened for writing) is
// a write-protected diskette: it is opened for reading. A refused device is a
// general failure (162), a device another program holds 5. Each failure
// notes its host cause, naming the drive and the device.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace dos::detail {

// The size in bytes of one of the four diskette formats.
bool IsDisketteSize(std::int64_t bytes);

// What libblkid recognises anywhere on the open medium ("file system
// iso9660", "partition table dos"), "" for nothing. Such a medium is data: it is never formatted.
// "" with error set when it cannot be probed.
std::string RecognisedContent(int fd, std::string& error);

// What the drive map can know of a device line without a diskette: "" when
// the line may stand, else why not (the node is no block device, or is not
// removable and the line does not say fixed). A node that is not there
// (the drive is unplugged) may stand: the drive is then not ready.
std::string DeviceLineFault(const std::string& path, bool fixed);

// One opening of the device. Closing it (or destroying it) lets the kernel
// forget the diskette's cached sectors, so that the next opening reads what
// is in the drive then.
class DisketteDevice {
 public:
  DisketteDevice() = default;
  ~DisketteDevice() { Close(); }
  DisketteDevice(const DisketteDevice&) = delete;
  DisketteDevice& operator=(const DisketteDevice&) = delete;

  // Opens path by the rules above (for reading only when LookOnly, see
  // look_only.h). who
  // names the drive in host causes ("drive A": "open drive A: /dev/sdc:
  // ..."; "" for none); fixedWord is how the caller spells the word that
  // takes a fixed device ("fixed" in the map, "--fixed" on a command line).
  // 0, 5, 152 or 162.
  [[nodiscard]] int Open(const std::string& path, bool fixed, std::string_view who,
                         std::string_view fixedWord = "fixed");
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  bool ReadOnly() const { return readOnly_; }
  std::int64_t Size() const { return size_; }
  // The kernel's count of media seen in the drive (0 where it keeps none):
  // a new diskette has a new number.
  std::uint64_t Sequence() const { return sequence_; }
  // Whether the kernel has seen another medium since Open.
  bool Changed() const;

  // Whole reads and writes at an offset, 0 or the errno of the failure.
  [[nodiscard]] int ReadAt(void* buf, std::size_t n, std::int64_t offset) const;
  [[nodiscard]] int WriteAt(const void* buf, std::size_t n, std::int64_t offset) const;
  // What was written is on the medium: fdatasync. 0 or the errno.
  [[nodiscard]] int Sync() const;
  // The kernel's cached sectors of the device are dropped, so that the next
  // read goes to the medium.
  void DropCache() const;

 private:
  [[nodiscard]] int Refuse(int code, std::string_view who, const std::string& reason);

  std::string path_;
  int fd_ = -1;
  bool readOnly_ = false;
  std::int64_t size_ = 0;
  std::uint64_t sequence_ = 0;
};

}  // namespace dos::detail
