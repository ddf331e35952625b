// Inside the host-directory drive: what the kernel reports of changes in the
// host directories and files the drive keeps looks of.
//
// On a local file system the kernel reports every change to the entries of a
// watched directory and to a watched file, whoever makes it (inotify). The
// reports are read into memory by io_uring as they come, so that asking
// whether anything changed costs no host call while nothing did, and little
// when something did. A drive uses the reports only on file systems known to
// report every local change (ext2/3/4, tmpfs, btrfs, xfs, f2fs); on a network
// or user-space file system (NFS, CIFS, FUSE, 9p, overlay and the rest) a
// change made elsewhere is not reported, and the drive looks at the host
// every time as before. Only with DOS_HOST_WATCH=1: each report of the
// drive's own changes costs the kernel about what the look it saves does,
// and a delivery took longer with them than without.
//
// What no report tells: a write through a shared memory mapping that stays
// open moves neither a report nor, until the mapping is written back, the
// file's change time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct io_uring;

namespace dos::detail {

class HostWatch {
 public:
  // One report: the watch it came from, the inotify mask, the entry's name
  // (empty for a report on the watched file or directory itself).
  struct Report {
    int wd;
    std::uint32_t mask;
    std::uint32_t cookie;
    std::string_view name;
  };
  // Called for every report as it is read; lost() when reports were lost
  // (the kernel's queue overflowed, or the watch broke): nothing reported
  // before can be relied on then.
  struct Sink {
    virtual ~Sink() = default;
    virtual void Reported(const Report& r) = 0;
    virtual void Lost() = 0;
  };

  // The watch for a drive on root, or null where the old way holds.
  static std::shared_ptr<HostWatch> ForRoot(const std::string& root);
  ~HostWatch();
  HostWatch(const HostWatch&) = delete;
  HostWatch& operator=(const HostWatch&) = delete;

  void SetSink(Sink* sink) { sink_ = sink; }
  // Watches the directory open as fd (its entries and itself); -1 when the
  // kernel refuses.
  [[nodiscard]] int WatchDirectory(int fd);
  // Watches the file at path (never through a link); the same number for
  // the same file; -1 when the kernel refuses.
  [[nodiscard]] int WatchFile(const std::string& path);
  void Unwatch(int wd);
  // Hands the reports that came since to the sink. No host call unless
  // there are some. False once the watch is broken for good.
  bool Poll();
  bool Broken() const { return broken_; }

 private:
  HostWatch() = default;
  [[nodiscard]] bool Open();
  [[nodiscard]] bool Arm();
  void Deliver(const char* data, int length);

  int fd_ = -1;
  std::unique_ptr<io_uring> ring_;
  void* bufRing_ = nullptr;  // the provided buffers' ring, mapped
  std::vector<char> buffers_;
  bool broken_ = false;
  bool polling_ = false;  // within Poll: a sink that polls again returns at once
  Sink* sink_ = nullptr;
};

}  // namespace dos::detail
