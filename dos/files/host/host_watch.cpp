// The kernel's reports of host changes, read by io_uring as they come.

#include "dos/files/host/host_watch.h"

#include <errno.h>
#include <fcntl.h>
#include <liburing.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstring>

namespace dos::detail {

namespace {

// A read that stays armed: each time the file turns readable the kernel
// reads it into one of the provided buffers and posts the bytes (Linux 6.7;
// older kernels refuse it, and the drive keeps the old way).
constexpr int kReadMultishot = 49;
constexpr unsigned kBuffers = 64;
constexpr unsigned kBufferSize = 4096;  // holds at least one report of the longest name
constexpr int kGroup = 1;

// A second watch of the same file or directory adds to the first one's
// events instead of replacing them.
constexpr std::uint32_t kDirectoryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                           IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;
constexpr std::uint32_t kFileEvents =
    IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_DONT_FOLLOW | IN_MASK_ADD;

// File systems that report every change made on this machine to a watch.
bool ReportsLocalChanges(long type) {
  switch (static_cast<unsigned long>(type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case TMPFS_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

bool LocalDirectory(int fd) {
  struct statfs sf {};
  return fstatfs(fd, &sf) == 0 && ReportsLocalChanges(sf.f_type);
}

}  // namespace

std::shared_ptr<HostWatch> HostWatch::ForRoot(const std::string& root) {
  // Measured, the reports cost the kernel more than the looks they save (a
  // report of each of the drive's own changes, read as it comes): the old
  // way stays the rule, and DOS_HOST_WATCH=1 asks for the reports.
  const char* env = getenv("DOS_HOST_WATCH");
  if (env == nullptr || std::strcmp(env, "1") != 0) return nullptr;
  struct statfs sf {};
  if (statfs(root.c_str(), &sf) != 0 || !ReportsLocalChanges(sf.f_type)) return nullptr;
  std::shared_ptr<HostWatch> w(new HostWatch());
  if (!w->Open()) return nullptr;
  return w;
}

bool HostWatch::Open() {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return false;
  ring_ = std::make_unique<io_uring>();
  if (io_uring_queue_init(kBuffers, ring_.get(), 0) != 0) {
    ring_.reset();
    return false;
  }
  std::size_t size = kBuffers * sizeof(io_uring_buf);
  bufRing_ = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_ANONYMOUS | MAP_PRIVATE, -1, 0);
  if (bufRing_ == MAP_FAILED) {
    bufRing_ = nullptr;
    return false;
  }
  auto* br = static_cast<io_uring_buf_ring*>(bufRing_);
  io_uring_buf_ring_init(br);
  io_uring_buf_reg reg{};
  reg.ring_addr = reinterpret_cast<unsigned long>(br);
  reg.ring_entries = kBuffers;
  reg.bgid = kGroup;
  if (io_uring_register_buf_ring(ring_.get(), &reg, 0) != 0) return false;
  buffers_.resize(std::size_t{kBuffers} * kBufferSize);
  for (unsigned i = 0; i < kBuffers; ++i)
    io_uring_buf_ring_add(br, buffers_.data() + i * kBufferSize, kBufferSize,
                          static_cast<unsigned short>(i), io_uring_buf_ring_mask(kBuffers),
                          static_cast<int>(i));
  io_uring_buf_ring_advance(br, kBuffers);
  if (!Arm()) return false;
  // A kernel without the armed read refuses it at once.
  io_uring_cqe* cqe = nullptr;
  if (io_uring_peek_cqe(ring_.get(), &cqe) == 0 && cqe->res < 0 &&
      (cqe->flags & IORING_CQE_F_MORE) == 0)
    return false;
  return true;
}

HostWatch::~HostWatch() {
  if (ring_) io_uring_queue_exit(ring_.get());
  if (bufRing_ != nullptr) munmap(bufRing_, kBuffers * sizeof(io_uring_buf));
  if (fd_ >= 0) close(fd_);
}

bool HostWatch::Arm() {
  io_uring_sqe* sqe = io_uring_get_sqe(ring_.get());
  if (sqe == nullptr) return false;
  io_uring_prep_rw(kReadMultishot, sqe, fd_, nullptr, 0, 0);
  sqe->flags |= IOSQE_BUFFER_SELECT;
  sqe->buf_group = kGroup;
  return io_uring_submit(ring_.get()) == 1;
}

int HostWatch::WatchDirectory(int fd) {
  if (broken_ || !LocalDirectory(fd)) return -1;
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  return inotify_add_watch(fd_, self.c_str(), kDirectoryEvents);
}

int HostWatch::WatchFile(const std::string& path) {
  if (broken_) return -1;
  return inotify_add_watch(fd_, path.c_str(), kFileEvents);
}

void HostWatch::Unwatch(int wd) {
  if (!broken_ && wd >= 0) (void)inotify_rm_watch(fd_, wd);  // a watch the kernel ended is gone
}

void HostWatch::Deliver(const char* data, int length) {
  for (int at = 0; at + static_cast<int>(sizeof(inotify_event)) <= length;) {
    inotify_event e;
    std::memcpy(&e, data + at, sizeof e);
    const char* name = data + at + sizeof e;
    at += static_cast<int>(sizeof e + e.len);
    if (sink_ == nullptr) continue;
    if (e.mask & IN_Q_OVERFLOW) {
      sink_->Lost();
      continue;
    }
    std::string_view n =
        e.len > 0 ? std::string_view(name, strnlen(name, e.len)) : std::string_view();
    sink_->Reported(Report{e.wd, e.mask, e.cookie, n});
  }
}

bool HostWatch::Poll() {
  if (broken_) return false;
  if (polling_) return true;
  polling_ = true;
  auto* br = static_cast<io_uring_buf_ring*>(bufRing_);
  // An armed read ends when the buffers ran out; armed again, it reads what
  // waits at once. The tries are bounded against a flood of reports.
  for (int round = 0; round < 64 && !broken_; ++round) {
    bool rearm = false, any = false;
    io_uring_cqe* cqe = nullptr;
    while (io_uring_peek_cqe(ring_.get(), &cqe) == 0) {
      any = true;
      int res = cqe->res;
      unsigned flags = cqe->flags;
      io_uring_cqe_seen(ring_.get(), cqe);
      if (flags & IORING_CQE_F_BUFFER) {
        unsigned id = flags >> IORING_CQE_BUFFER_SHIFT;
        char* buf = buffers_.data() + std::size_t{id} * kBufferSize;
        if (res > 0) Deliver(buf, res);
        io_uring_buf_ring_add(br, buf, kBufferSize, static_cast<unsigned short>(id),
                              io_uring_buf_ring_mask(kBuffers), 0);
        io_uring_buf_ring_advance(br, 1);
      }
      if (res < 0 && res != -ENOBUFS && sink_ != nullptr) sink_->Lost();
      if ((flags & IORING_CQE_F_MORE) == 0) rearm = true;
    }
    if (!rearm) break;
    if (!Arm()) {
      broken_ = true;
      if (sink_ != nullptr) sink_->Lost();
    }
    if (!any) break;
  }
  polling_ = false;
  return !broken_;
}

}  // namespace dos::detail
