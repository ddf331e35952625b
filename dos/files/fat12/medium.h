// The medium under the FAT12 engine: what is in the drive, opened, locked,
// watched for a change, read and written. The engine sees nothing of the
// host but this class; a diskette image file is one kind (ImageMedium), a
// block device would be another that differs only here (how it opens, what
// its change line looks at, a sync between the write steps).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dos/files/fat12/fat_layout.h"

namespace dos::fat12 {

class Medium {
 public:
  virtual ~Medium() = default;

  // What the change line says about the medium opened last (or, closed,
  // about the one that failed to open last).
  enum class ChangeLine {
    kSame,
    kChanged,     // take it again
    kNotReady,    // no medium in the drive
    kUnreadable,  // there, but it cannot be looked at
  };

  // Opens what the drive holds now and reads its first sector: 0, 152 when
  // there is none, 162 when it cannot be read.
  [[nodiscard]] virtual int Open() = 0;
  // Lets go of the medium and of the lock with it.
  virtual void Close() = 0;
  // What the last Open found.
  virtual bool ReadOnly() const = 0;
  // Why it is read-only, in the host's words ("" when it is not).
  virtual const std::string& ReadOnlyReason() const = 0;
  virtual std::uint64_t Bytes() const = 0;
  // The first sector as Open read it.
  virtual const std::uint8_t* BootSector() const = 0;
  // mounted: the engine works on what the last Open gave, and the look is
  // a whole one (as far as the lock lets it be short); otherwise it only
  // tells whether what failed to open is there unchanged.
  [[nodiscard]] virtual ChangeLine Look(bool mounted) = 0;

  // An exclusive lock against other writers that keep to it: 0, or 5 when
  // another holds it. Only while open.
  [[nodiscard]] virtual int Lock() = 0;
  virtual void Unlock() = 0;
  virtual bool Locked() const = 0;

  // Whole reads and writes: 0, or 162.
  [[nodiscard]] virtual int Read(void* buf, std::size_t n, std::int64_t offset) = 0;
  [[nodiscard]] virtual int Write(const void* buf, std::size_t n, std::int64_t offset) = 0;
  // Between the steps of a change (data, FAT, directory entry): what was
  // written is on the medium before the next step starts. 0, or 162.
  [[nodiscard]] virtual int Sync() = 0;

  // Whether the medium still holds was at offset (what the engine last read
  // or wrote there): 0, or 162 when another program changed it behind the
  // engine's back (one that takes no lock, such as mtools), with the change
  // kept until ChangeSeen and noted. A change seen this way is a changed
  // diskette: the engine writes nothing more over it and takes it again.
  [[nodiscard]] int Unchanged(const void* was, std::size_t n, std::int64_t offset);
  bool ChangedBehind() const { return changedBehind_; }
  void ChangeSeen() { changedBehind_ = false; }

  // A DOS call on the drive begins: a medium that looks at a change line
  // looks at it once per call.
  static void NewCall() { ++callSerial_; }

  // The host's name of the medium, for the host side of a failure.
  virtual const std::string& HostPath() const = 0;
  // Notes the host side of a fault of this medium (operation and reason).
  void NoteCause(std::string operation, std::string reason) const;
  void NoteError(std::string operation, int err) const;

 protected:
  static std::uint64_t CallSerial() { return callSerial_; }

 private:
  static inline std::uint64_t callSerial_ = 1;
  bool changedBehind_ = false;
};

// A diskette image file. Its change line is the file's identity, size and
// change times, and (deep) the first bytes of its boot sector; its lock is
// flock. Writes go to the host's cache: a kill of the program loses nothing
// that was written, so Sync has nothing to do.
class ImageMedium final : public Medium {
 public:
  explicit ImageMedium(std::string path) : path_(std::move(path)) {}
  ~ImageMedium() override { Close(); }

  [[nodiscard]] int Open() override;
  void Close() override;
  bool ReadOnly() const override { return readOnly_; }
  const std::string& ReadOnlyReason() const override { return readOnlyReason_; }
  std::uint64_t Bytes() const override { return bytes_; }
  const std::uint8_t* BootSector() const override { return boot_; }
  [[nodiscard]] ChangeLine Look(bool mounted) override;
  [[nodiscard]] int Lock() override;
  void Unlock() override;
  bool Locked() const override { return locked_; }
  [[nodiscard]] int Read(void* buf, std::size_t n, std::int64_t offset) override;
  [[nodiscard]] int Write(const void* buf, std::size_t n, std::int64_t offset) override;
  [[nodiscard]] int Sync() override { return 0; }
  const std::string& HostPath() const override { return path_; }

 private:
  [[nodiscard]] ChangeLine Gone(int err);
  [[nodiscard]] int OpenFile(mode_t mode);

  std::string path_;
  int fd_ = -1;
  bool readOnly_ = false;
  std::string readOnlyReason_;
  std::uint64_t bytes_ = 0;
  std::uint8_t boot_[layout::kSector] = {};
  bool ownWrite_ = false;  // changed by our hand since seen_
  struct stat seen_ {};    // the image as last seen (after our own writes)
  bool locked_ = false;
  bool lockFresh_ = false;  // locked, and not looked at since
};

}  // namespace dos::fat12
