// Inside the file services: a diskette drive on a FAT12 image file.
//
// The drive map names an image file ("A: diskettes/a.img format=1440"); the
// file system on it is fat12.h's. An existing image is taken by its boot
// sector; format=1440|1200|720|360 says what to make when the file is
// missing at the drive's first use in a program (a freshly formatted, empty
// diskette; one that cannot be made is no diskette, for the format's host
// cause, and is tried again at the next look). An image that is missing
// later is a drive without a diskette (152); a bad one gives 162, a
// write-protected one 150 to what would change it; every operation looks
// first whether the image was replaced.
//
// Names are the 8.3 names of the directory entries, in upper case; searches
// give the entries in the order of the directory, as DOS does. The drive has
// no host directory: a program on it cannot be started.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dos/files/drive.h"
#include "dos/files/fat12/device_medium.h"
#include "dos/files/fat12/fat12.h"

namespace dos::detail {

class ImageDrive final : public Drive {
 public:
  // image: absolute path of the image file; format nullptr for none.
  ImageDrive(std::string image, const fat12::Format* format);
  // A real diskette drive: the diskette in the block device at device, by
  // the rules of device.h; letter names the drive in host causes.
  ImageDrive(std::string device, bool fixed, const fat12::Format* format, char letter);

  [[nodiscard]] int CheckMedium() override;
  void OutsideChange() override;
  void LetGo() override;
  [[nodiscard]] int Open(const DosPath& path, OpenMode mode, int asDirectory,
                         std::unique_ptr<DriveOpenFile>& out) override;
  [[nodiscard]] int Create(const DosPath& path, OpenMode mode,
                           std::unique_ptr<DriveOpenFile>& out) override;
  [[nodiscard]] int Erase(const DosPath& path) override;
  [[nodiscard]] int Rename(const DosPath& from, const DosPath& to) override;
  [[nodiscard]] int GetAttr(const DosPath& path, std::uint8_t& attr) override;
  [[nodiscard]] int SetAttr(const DosPath& path, std::uint8_t attr) override;
  [[nodiscard]] int FindFirst(const DosPath& dir, std::string_view pattern, std::uint8_t mask,
                              std::unique_ptr<DirSearch>& out) override;
  [[nodiscard]] int ChDir(const DosPath& path) override;
  std::string CurrentDir() const override;
  [[nodiscard]] int Locate(const DosPath& path, bool leafMayBeNew, PathFacts& out) override;
  [[nodiscard]] std::int64_t FreeBytes() override;
  [[nodiscard]] std::int64_t Capacity() override;
  std::string HostCwd() const override { return {}; }
  std::string MapEntry() const override;
  // The medium of a real diskette drive, nullptr for an image file.
  const fat12::DeviceMedium* Device() const { return device_; }
  [[nodiscard]] int Entry(const DosPath& path, FoundEntry& out) override;
  bool Diskette(MediumFacts& out) override;
  [[nodiscard]] int EachMediumBlock(
      const std::function<void(const void*, std::size_t)>& take) override;

 private:
  // The components below the root, "." and ".." taken away (never above the
  // root). 3 for a component that is no 8.3 name.
  [[nodiscard]] int Resolve(const DosPath& path, fat12::Path& out) const;

  std::string image_;
  const fat12::Format* format_;            // what to make of a missing image file
  std::string options_;                    // of the map line, after the path
  fat12::DeviceMedium* device_ = nullptr;  // the volume's medium, on a device
  bool formatTried_ = false;
  fat12::Volume volume_;
  fat12::Path cwd_;
};

}  // namespace dos::detail
