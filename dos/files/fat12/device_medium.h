// The FAT12 engine's medium on a real diskette drive: a block device taken
// by the rules of device.h ("A: /dev/disk/by-id/usb-... device").
//
// The diskette's change line is the kernel's count of media seen in the
// drive while the device is open. Whenever the program waits for the
// operator or starts a child, the drive lets go of the device (LetGo), as a
// DOS drive holds nothing between calls: the operator may change the
// diskette then, and the next operation opens the device again and takes
// the diskette again when the count or its boot sector (read past the
// kernel's cache) tells that it is another one. The lock against a second
// writer is the exclusive open itself. Sync is fdatasync, so that the
// engine's steps (data and both FATs, then the directory entry) reach the
// diskette in their order and a diskette pulled out in the middle shows at
// worst lost clusters.
//
// A diskette without a boot sector (new, or wiped) is formatted to the
// drive's format= when the line has one, the diskette is of that size and
// blank (one fill byte where the system area goes, and nothing libblkid
// recognises anywhere on it); one that holds a FAT boot sector, or any
// signed boot sector, never is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dos/files/fat12/device.h"
#include "dos/files/fat12/fat12.h"
#include "dos/files/fat12/medium.h"

namespace dos::fat12 {

class DeviceMedium final : public Medium {
 public:
  // drive names the drive in host causes ("drive A"); format nullptr for none.
  DeviceMedium(std::string path, bool fixed, const Format* format, std::string drive);
  ~DeviceMedium() override { Close(); }

  [[nodiscard]] int Open() override;
  void Close() override;
  bool ReadOnly() const override { return dev_.ReadOnly(); }
  const std::string& ReadOnlyReason() const override { return readOnlyReason_; }
  std::uint64_t Bytes() const override { return bytes_; }
  const std::uint8_t* BootSector() const override { return boot_; }
  [[nodiscard]] ChangeLine Look(bool mounted) override;
  [[nodiscard]] int Lock() override;
  void Unlock() override { locked_ = false; }
  bool Locked() const override { return locked_; }
  [[nodiscard]] int Read(void* buf, std::size_t n, std::int64_t offset) override;
  [[nodiscard]] int Write(const void* buf, std::size_t n, std::int64_t offset) override;
  [[nodiscard]] int Sync() override;
  const std::string& HostPath() const override { return path_; }

  // Closes the device between uses, keeping what was seen of the diskette;
  // not while a change holds the lock.
  void LetGo();
  // Looking only (detail::LookOnly): the diskette is blank and the last
  // Open took it as format= would make it.
  bool FormatSeen() const { return !formatSeen_.empty(); }
  // The kernel's count of media seen in the drive, at the last open.
  std::uint64_t Sequence() const { return sequence_; }

 private:
  [[nodiscard]] int OpenDevice();
  [[nodiscard]] int FormatBlank();

  std::string path_;
  bool fixed_;
  const Format* format_;
  std::string drive_;
  detail::DisketteDevice dev_;
  std::string readOnlyReason_;
  std::uint64_t bytes_ = 0;
  std::uint64_t sequence_ = 0;
  std::uint8_t boot_[layout::kSector] = {};
  std::vector<std::uint8_t> formatSeen_;  // the system area format= would write
  bool dirty_ = false;                    // written since the last Sync
  bool locked_ = false;
  std::uint64_t sameIn_ = 0;  // the DOS call whose look found the same diskette
};

}  // namespace dos::fat12
