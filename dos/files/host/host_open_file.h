// Inside the host-directory drive: an open host file as a DOS handle, and
// host time stamps as DOS packs them (local time).
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <memory>

#include "dos/files/drive.h"
#include "dos/files/host/directory_cache.h"
#include "dos/files/host/host_space.h"

namespace dos::detail {

std::uint32_t PackHostTime(time_t t);
time_t UnpackHostTime(std::uint32_t packed);

// An open host file. On a capacity drive it keeps its size and position, so
// that the drive's used bytes follow each write and truncate. A handle that
// only reads keeps what one look at its file showed, as a DOS handle keeps
// the directory entry it was opened with: a copy asks for the stamp and the
// size of each file. Reads take what the host file holds.
class HostOpenFile final : public DriveOpenFile {
 public:
  // usage: null without capacity=; seen: the file as a look at the open
  // handle showed it, if there was one.
  HostOpenFile(int fd, bool readOnly, std::shared_ptr<HostUsage> usage, std::int64_t size,
               const struct stat* seen = nullptr);
  ~HostOpenFile() override;

  [[nodiscard]] int Read(void* buf, std::size_t n, std::size_t& got) override;
  [[nodiscard]] int Write(const void* data, std::size_t n) override;
  [[nodiscard]] int Seek(std::int64_t offset, int whence, std::int64_t& pos) override;
  [[nodiscard]] int Truncate(std::int64_t size) override;
  [[nodiscard]] int Size(std::int64_t& size) override;
  [[nodiscard]] int GetTime(std::uint32_t& packed) override;
  [[nodiscard]] int SetTime(std::uint32_t packed) override;
  [[nodiscard]] int Close() override;
  const std::string& HostPath() const override { return path_; }
  bool HostLook(struct stat& st) override;
  void SetHostPath(std::string path) { path_ = std::move(path); }
  // The cache keeps a look at the file and its watch: a read that came short
  // counts as the end of the file there until the watch reports a change, so
  // that reading on asks the host nothing.
  void KnowEnd(DirectoryCache* cache, std::weak_ptr<void> alive, KeptLookPtr look);

 private:
  const struct stat* Look();
  void Grown(std::int64_t n);

  int fd_;
  bool readOnly_;
  bool seen_ = false;
  struct stat st_ {};
  std::shared_ptr<HostUsage> usage_;
  std::int64_t size_;  // kept on a capacity drive only
  std::int64_t pos_ = 0;
  std::string path_;
  DirectoryCache* cache_ = nullptr;
  std::weak_ptr<void> alive_;
  KeptLookPtr look_;
  std::int64_t endAt_ = -1;  // where a read came short, while look_ reports no change
  unsigned endChanges_ = 0;
};

}  // namespace dos::detail
