// The FAT12 engine behind an image drive (see fat12.h).

#include "dos/files/image/fat12.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "dos/clock.h"  // PackTime
#include "dos/errors.h"

namespace dos::fat12 {

namespace {

constexpr Format kFormats[] = {
    {1440, 2880, 0xF0, 1, 224, 9, 18, 2},
    {1200, 2400, 0xF9, 1, 224, 7, 15, 2},
    {720, 1440, 0xF9, 2, 112, 3, 9, 2},
    {360, 720, 0xFD, 2, 112, 2, 9, 2},
};

constexpr std::uint32_t kSector = 512;
constexpr std::uint16_t kEndOfChain = 0xFFF;
constexpr std::uint8_t kDeletedMark = 0xE5;
constexpr std::uint8_t kLongNameAttr = 0x0F;
constexpr int kBadMedium = kDeviceGeneralFailure;

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

bool IsEnd(std::uint16_t v) { return v >= 0xFF8; }

using EntryName = std::array<std::uint8_t, 11>;

// "NAME.EXT" as the 11 bytes of an entry; false when it is no 8.3 name. The
// caller gives canonical names; only ASCII letters are folded here, so that a
// stray lower-case name cannot make an entry no other reader matches.
bool ToEntryName(std::string_view name, EntryName& out) {
  out.fill(' ');
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  static constexpr std::string_view kForbidden = " .\"*+,/:;<=>?[\\]|";
  auto put = [&](std::string_view part, std::size_t at) {
    for (std::size_t i = 0; i < part.size(); ++i) {
      auto c = static_cast<std::uint8_t>(part[i]);
      if (c < 0x20 || c == 0x7F || kForbidden.find(static_cast<char>(c)) != std::string_view::npos)
        return false;
      if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 32);
      out[at + i] = c;
    }
    return true;
  };
  if (!put(base, 0) || !put(ext, 8)) return false;
  if (out[0] == kDeletedMark) out[0] = 0x05;  // a name that starts with E5 is kept as 05
  return true;
}

std::string FromEntryName(const std::uint8_t* e) {
  std::string s;
  for (int i = 0; i < 8 && e[i] != ' '; ++i)
    s += static_cast<char>(i == 0 && e[0] == 0x05 ? kDeletedMark : e[i]);
  if (e[8] != ' ') {
    s += '.';
    for (int i = 8; i < 11 && e[i] != ' '; ++i) s += static_cast<char>(e[i]);
  }
  return s;
}

std::uint32_t NowPacked() {
  time_t now = time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  return PackTime(
      DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

void PutTime(std::uint8_t* e, std::uint32_t packed) {
  Put16(e + 22, packed & 0xFFFF);
  Put16(e + 24, packed >> 16);
}
std::uint32_t EntryTime(const std::uint8_t* e) {
  return static_cast<std::uint32_t>(Get16(e + 24)) << 16 | Get16(e + 22);
}

bool Same(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mode == b.st_mode && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool SkippedEntry(const std::uint8_t* e) {
  return e[0] == kDeletedMark || e[11] == kLongNameAttr || (e[11] & kVolumeId) != 0 || e[0] == '.';
}

std::uint8_t LongNameChecksum(const std::uint8_t* shortName) {
  std::uint8_t sum = 0;
  for (int i = 0; i < 11; ++i)
    sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + shortName[i]);
  return sum;
}

std::uint64_t SlotKey(std::uint16_t dir, std::uint32_t index) {
  return static_cast<std::uint64_t>(dir) << 32 | index;
}

// A small real-mode stub for a machine that is started from the diskette.
constexpr std::uint8_t kBootCode[] = {
    0xFA, 0x31, 0xC0, 0x8E, 0xD8, 0x8E, 0xD0, 0xBC, 0x00, 0x7C, 0xFB,  // cli; ds=ss=0; sp=7C00
    0xBE, 0x61, 0x7C, 0xFC,                                            // si = message; cld
    0xAC, 0x08, 0xC0, 0x74, 0x09,                                      // lodsb; or al,al; jz wait
    0xB4, 0x0E, 0xBB, 0x07, 0x00, 0xCD, 0x10, 0xEB, 0xF2,              // teletype; loop
    0x30, 0xE4, 0xCD, 0x16, 0xCD, 0x19,                                // wait for a key; reboot
};
constexpr char kBootMessage[] =
    "\r\nThis diskette cannot start the computer.\r\n"
    "Insert a system diskette and press any key.\r\n";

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

bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

const Format* FindFormat(int kilobytes) {
  for (const Format& f : kFormats)
    if (f.kilobytes == kilobytes) return &f;
  return nullptr;
}

int FormatImage(const std::string& path, const Format& f) {
  std::vector<std::uint8_t> img(static_cast<std::size_t>(f.totalSectors) * kSector, 0);
  std::uint8_t* b = img.data();
  b[0] = 0xEB;
  b[1] = 0x3C;
  b[2] = 0x90;
  std::memcpy(b + 3, "MSDOS5.0", 8);
  Put16(b + 11, kSector);
  b[13] = f.sectorsPerCluster;
  Put16(b + 14, 1);  // reserved sectors: the boot sector
  b[16] = 2;
  Put16(b + 17, f.rootEntries);
  Put16(b + 19, f.totalSectors);
  b[21] = f.media;
  Put16(b + 22, f.sectorsPerFat);
  Put16(b + 24, f.sectorsPerTrack);
  Put16(b + 26, f.heads);
  b[38] = 0x29;
  Put32(b + 39, NewSerial());
  std::memcpy(b + 43, "NO NAME    ", 11);
  std::memcpy(b + 54, "FAT12   ", 8);
  std::memcpy(b + 62, kBootCode, sizeof kBootCode);
  std::memcpy(b + 62 + sizeof kBootCode, kBootMessage, sizeof kBootMessage);
  b[510] = 0x55;
  b[511] = 0xAA;
  for (int k = 0; k < 2; ++k) {
    std::uint8_t* fat = b + kSector * (1 + k * f.sectorsPerFat);
    fat[0] = f.media;
    fat[1] = 0xFF;
    fat[2] = 0xFF;
  }

  // Written beside it and linked into place, so that no reader ever sees
  // half an image and an image that appeared meanwhile is not replaced.
  std::string tmp = path + ".new-XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return kAccessDenied;
  mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0 && WriteAll(fd, img.data(), img.size());
  ok = close(fd) == 0 && ok;
  if (!ok) {
    unlink(tmp.c_str());
    return kBadMedium;
  }
  int r = kOk;
  if (link(tmp.c_str(), path.c_str()) != 0) r = kAccessDenied;
  unlink(tmp.c_str());
  return r;
}

// --- Open files --------------------------------------------------------------------

struct File::Node {
  std::uint16_t dir = 0;
  std::uint32_t index = 0;
  std::uint16_t start = 0;
  std::uint32_t size = 0;
  std::uint8_t attr = 0;
  std::uint32_t time = 0;
  std::vector<std::uint16_t> chain;
  bool entryDirty = false;
  bool modified = false;
  bool timeSet = false;  // SetTime after the last write: the close keeps it
  unsigned generation = 0;
  bool volumeGone = false;
  int handles = 0;  // open handles; a node without any is no longer open
};

File::File(Volume* v, std::shared_ptr<Node> n, bool writable)
    : volume_(v), node_(std::move(n)), writable_(writable) {
  ++node_->handles;
}

File::~File() { Close(); }

int File::Read(void* buf, std::uint32_t count, std::uint32_t& got) {
  got = 0;
  if (closed_) return kFileNotOpen;
  if (node_->volumeGone) return kBadMedium;
  return volume_->FileRead(*this, buf, count, got);
}

int File::Write(const void* buf, std::uint32_t count, std::uint32_t& written) {
  written = 0;
  if (closed_) return kFileNotOpen;
  if (node_->volumeGone) return kBadMedium;
  return volume_->FileWrite(*this, buf, count, written);
}

int File::Seek(std::uint32_t pos) {
  if (closed_) return kFileNotOpen;
  pos_ = pos;
  return kOk;
}

std::uint32_t File::Size() const { return node_->size; }
std::uint32_t File::Time() const { return node_->time; }

int File::Truncate() {
  if (closed_) return kFileNotOpen;
  if (node_->volumeGone) return kBadMedium;
  return volume_->FileTruncate(*this);
}

int File::SetTime(std::uint32_t packed) {
  if (closed_) return kFileNotOpen;
  if (node_->volumeGone) return kBadMedium;
  return volume_->FileSetTime(*this, packed);
}

int File::Close() {
  if (closed_) return kOk;
  closed_ = true;
  --node_->handles;
  if (node_->volumeGone) return writer_ ? kBadMedium : kOk;
  return volume_->FileClose(*this);
}

// --- The volume --------------------------------------------------------------------

struct Volume::Dir {
  std::uint16_t first = 0;
  std::vector<std::uint16_t> clusters;  // empty for the root
  std::vector<std::uint8_t> bytes;
  int Count() const { return static_cast<int>(bytes.size() / 32); }
};

Volume::Volume(std::string imagePath) : path_(std::move(imagePath)) {}

Volume::~Volume() {
  for (auto& weak : handedOut_)
    if (auto n = weak.lock()) n->volumeGone = true;
  if (fd_ >= 0) close(fd_);
}

void Volume::Unmount() {
  if (fd_ >= 0) close(fd_);  // lets go of the lock too
  fd_ = -1;
  mounted_ = false;
  locked_ = false;
  lockCount_ = 0;
  ++generation_;
  fat_.clear();
  fatDirty_.clear();
  dirs_.clear();
  open_.clear();  // the nodes stay with their handles, marked by their generation
}

int Volume::Mount() {
  Unmount();
  failure_ = kBadMedium;
  struct stat st {};
  if (stat(path_.c_str(), &st) != 0) {
    failure_ = errno == ENOENT || errno == ENOTDIR ? kDeviceNotReady : kBadMedium;
    seen_ = {};
    return failure_;
  }
  seen_ = st;
  if (!S_ISREG(st.st_mode)) return failure_;
  readOnly_ = (st.st_mode & S_IWUSR) == 0;
  fd_ = open(path_.c_str(), (readOnly_ ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd_ < 0 && !readOnly_ && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    readOnly_ = true;
    fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd_ < 0) {
    if (errno == ENOENT) failure_ = kDeviceNotReady;
    return failure_;
  }
  if (fstat(fd_, &seen_) != 0 || !S_ISREG(seen_.st_mode)) return failure_;

  std::uint8_t b[kSector];
  if (PRead(b, kSector, 0) != kOk) return failure_;
  std::uint8_t spc = b[13];
  std::uint16_t reserved = Get16(b + 14);
  std::uint8_t fats = b[16];
  std::uint16_t rootEntries = Get16(b + 17);
  std::uint32_t total = Get16(b + 19) != 0 ? Get16(b + 19) : Get32(b + 32);
  std::uint16_t spf = Get16(b + 22);
  bool parses = (b[0] == 0xEB || b[0] == 0xE9) && Get16(b + 11) == kSector && spc != 0 &&
                (spc & (spc - 1)) == 0 && reserved >= 1 && (fats == 1 || fats == 2) &&
                rootEntries > 0 && rootEntries % (kSector / 32) == 0 &&
                (b[21] >= 0xF8 || b[21] == 0xF0) && spf > 0;
  if (!parses) return failure_;
  std::uint32_t rootSectors = rootEntries * 32u / kSector;
  std::uint32_t dataStart = reserved + fats * spf + rootSectors;
  if (total <= dataStart) return failure_;
  std::uint32_t clusters = (total - dataStart) / spc;
  // FAT12 only, and a FAT that holds an entry for every cluster.
  if (clusters < 1 || clusters > 4084) return failure_;
  std::uint32_t lastOffset = (clusters + 1) + (clusters + 1) / 2;
  if (lastOffset + 1 >= spf * kSector) return failure_;
  // Whole sectors, at least as many as the boot sector declares (mkfs.fat
  // leaves sectors past a partial track unused at the end).
  if (st.st_size % kSector != 0 ||
      static_cast<std::uint64_t>(st.st_size) < static_cast<std::uint64_t>(total) * kSector ||
      seen_.st_size != st.st_size)
    return failure_;

  std::memcpy(head_, b, sizeof head_);
  serial_ = b[38] == 0x29 ? Get32(b + 39) : 0;
  clusterBytes_ = spc * kSector;
  sectorsPerFat_ = spf;
  fatCount_ = fats;
  fatOffset_ = static_cast<std::int64_t>(reserved) * kSector;
  rootOffset_ = fatOffset_ + static_cast<std::int64_t>(fats) * spf * kSector;
  rootEntries_ = rootEntries;
  dataOffset_ = rootOffset_ + static_cast<std::int64_t>(rootSectors) * kSector;
  clusters_ = static_cast<std::uint16_t>(clusters);

  fat_.assign(static_cast<std::size_t>(spf) * kSector, 0);
  fatDirty_.assign(spf, false);
  if (PRead(fat_.data(), fat_.size(), fatOffset_) != kOk) return failure_;
  freeClusters_ = 0;
  for (std::uint32_t c = 2; c < clusters_ + 2u; ++c)
    if (FatGet(static_cast<std::uint16_t>(c)) == 0) ++freeClusters_;
  nextFree_ = 2;
  mounted_ = true;  // for the reads below
  if (Validate() != kOk) {
    int keep = failure_;
    Unmount();
    failure_ = keep;
    return failure_;
  }
  failure_ = kOk;
  ownWrite_ = false;
  return kOk;
}

// Walks every directory and chain once, so that nothing later follows a
// chain out of range or into a loop, and nothing is written to a medium
// whose clusters are shared.
int Volume::Validate() {
  std::vector<std::uint8_t> used(clusters_ + 2u, 0);
  auto mark = [&](std::uint16_t first, std::uint32_t& length) {
    length = 0;
    for (std::uint16_t c = first;;) {
      if (c < 2 || c > clusters_ + 1 || used[c]) return false;
      used[c] = 1;
      ++length;
      std::uint16_t v = FatGet(c);
      if (IsEnd(v)) return true;
      c = v;
    }
  };
  std::vector<std::uint16_t> pending{0};
  while (!pending.empty()) {
    std::uint16_t first = pending.back();
    pending.pop_back();
    Dir* d = nullptr;
    if (LoadDir(first, d) != kOk) return kBadMedium;
    for (int i = 0; i < d->Count(); ++i) {
      const std::uint8_t* e = EntryAt(*d, i);
      if (e[0] == 0) break;
      if (SkippedEntry(e)) continue;
      std::uint16_t start = Get16(e + 26);
      std::uint32_t size = Get32(e + 28);
      std::uint32_t length = 0;
      if (e[11] & kDirectory) {
        if (!mark(start, length)) return kBadMedium;
        pending.push_back(start);
      } else if (start == 0) {
        if (size != 0) return kBadMedium;
      } else if (!mark(start, length) ||
                 static_cast<std::uint64_t>(length) * clusterBytes_ < size) {
        return kBadMedium;
      }
    }
  }
  return kOk;
}

int Volume::Ready() {
  struct stat st {};
  if (stat(path_.c_str(), &st) != 0) {
    if (mounted_) Unmount();
    failure_ = errno == ENOENT || errno == ENOTDIR ? kDeviceNotReady : kBadMedium;
    seen_ = {};
    return failure_;
  }
  if (!mounted_) {
    if (failure_ != kOk && failure_ != kDeviceNotReady && Same(st, seen_)) return failure_;
    return Mount();
  }
  // Written by our hand under the lock (a file still open for writing): the
  // times moved, but no one who keeps to the lock wrote beside us.
  if (ownWrite_ && locked_ && st.st_dev == seen_.st_dev && st.st_ino == seen_.st_ino) {
    seen_ = st;
    ownWrite_ = false;
  }
  if (!Same(st, seen_)) return Mount();
  // The same file with the same times may still hold another diskette if it
  // was copied over within one tick of the host clock: its boot sector tells.
  // Not again while we hold the lock we looked under: no one who keeps to it
  // has written since.
  if (locked_ && !lockFresh_) return kOk;
  lockFresh_ = false;
  std::uint8_t head[sizeof head_];
  if (PRead(head, sizeof head, 0) != kOk || std::memcmp(head, head_, sizeof head) != 0)
    return Mount();
  return kOk;
}

void Volume::Forget() {
  for (auto& weak : handedOut_)
    if (auto n = weak.lock(); n && n->handles > 0 && n->generation == generation_) return;
  if (mounted_) Unmount();
}

bool Volume::WriteProtected() { return Ready() == kOk && readOnly_; }

int Volume::BeginChange() {
  if (!mounted_ || !locked_) {
    // Locked first and looked at after, so that what a writer did just
    // before is seen; a look that takes the image afresh locks again.
    for (int tries = 0; !locked_; ++tries) {
      if (!mounted_ || tries > 0) {
        int r = Ready();
        if (r != kOk) return r;
      }
      if (readOnly_) return kDeviceWriteProtected;
      if (tries == 3) return kAccessDenied;
      if (flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return kAccessDenied;
      locked_ = true;  // or a host without locks
      lockFresh_ = true;
      int r = Ready();
      if (r != kOk) return r;
    }
  } else {
    int r = Ready();
    if (r != kOk) return r;
    if (!locked_) return BeginChange();
  }
  if (readOnly_) {
    if (lockCount_ == 0) {
      flock(fd_, LOCK_UN);
      locked_ = false;
    }
    return kDeviceWriteProtected;
  }
  ++lockCount_;
  return kOk;
}

void Volume::EndChange() {
  if (lockCount_ > 0 && --lockCount_ == 0 && locked_) {
    // The image as our writes left it, taken before anyone else may write.
    if (ownWrite_ && fstat(fd_, &seen_) == 0) ownWrite_ = false;
    flock(fd_, LOCK_UN);
    locked_ = false;
  }
}

int Volume::PRead(void* buf, std::size_t n, std::int64_t off) {
  auto* p = static_cast<std::uint8_t*>(buf);
  while (n > 0) {
    ssize_t r = pread(fd_, p, n, off);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return kBadMedium;
    p += r;
    n -= static_cast<std::size_t>(r);
    off += r;
  }
  return kOk;
}

int Volume::PWrite(const void* buf, std::size_t n, std::int64_t off) {
  ownWrite_ = true;
  const auto* p = static_cast<const std::uint8_t*>(buf);
  while (n > 0) {
    ssize_t r = pwrite(fd_, p, n, off);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return kBadMedium;
    p += r;
    n -= static_cast<std::size_t>(r);
    off += r;
  }
  return kOk;
}

std::uint16_t Volume::FatGet(std::uint16_t c) const {
  std::size_t off = c + c / 2u;
  std::uint16_t v = Get16(&fat_[off]);
  return (c & 1) ? static_cast<std::uint16_t>(v >> 4) : static_cast<std::uint16_t>(v & 0xFFF);
}

void Volume::FatSet(std::uint16_t c, std::uint16_t v) {
  std::size_t off = c + c / 2u;
  if (c & 1) {
    fat_[off] = static_cast<std::uint8_t>((fat_[off] & 0x0F) | ((v << 4) & 0xF0));
    fat_[off + 1] = static_cast<std::uint8_t>(v >> 4);
  } else {
    fat_[off] = static_cast<std::uint8_t>(v);
    fat_[off + 1] = static_cast<std::uint8_t>((fat_[off + 1] & 0xF0) | ((v >> 8) & 0x0F));
  }
  fatDirty_[off / kSector] = true;
  fatDirty_[(off + 1) / kSector] = true;
}

// Both copies in one write: the first copy from its first changed sector to
// its end, then the second from its start to its last changed sector (the
// sectors between are rewritten as they are), so the first copy is never
// behind the second.
int Volume::FlushFat() {
  std::size_t first = fatDirty_.size(), last = 0;
  for (std::size_t s = 0; s < fatDirty_.size(); ++s)
    if (fatDirty_[s]) {
      first = std::min(first, s);
      last = s;
    }
  if (first == fatDirty_.size()) return kOk;
  std::vector<std::uint8_t> out(
      fat_.begin() + static_cast<std::ptrdiff_t>(first * kSector),
      fatCount_ == 2 ? fat_.end()
                     : fat_.begin() + static_cast<std::ptrdiff_t>((last + 1) * kSector));
  if (fatCount_ == 2)
    out.insert(out.end(), fat_.begin(),
               fat_.begin() + static_cast<std::ptrdiff_t>((last + 1) * kSector));
  int r = PWrite(out.data(), out.size(), fatOffset_ + static_cast<std::int64_t>(first * kSector));
  if (r != kOk) return r;
  std::fill(fatDirty_.begin(), fatDirty_.end(), false);
  return kOk;
}

int Volume::ChainOf(std::uint16_t first, std::vector<std::uint16_t>& out) const {
  out.clear();
  for (std::uint16_t c = first;;) {
    if (c < 2 || c > clusters_ + 1 || out.size() >= clusters_) return kBadMedium;
    out.push_back(c);
    std::uint16_t v = FatGet(c);
    if (IsEnd(v)) return kOk;
    c = v;
  }
}

std::int64_t Volume::ClusterOffset(std::uint16_t c) const {
  return dataOffset_ + static_cast<std::int64_t>(c - 2) * clusterBytes_;
}

// Takes free clusters from the last place one was found, so that a disk
// filled file by file costs no rescan per file.
int Volume::Allocate(std::uint32_t count, std::uint16_t after, std::vector<std::uint16_t>& got) {
  got.clear();
  std::uint32_t span = clusters_;
  std::uint16_t c =
      after >= 2 && after < clusters_ + 1 ? static_cast<std::uint16_t>(after + 1) : nextFree_;
  for (std::uint32_t seen = 0; got.size() < count && freeClusters_ > 0 && seen < span; ++seen) {
    if (c < 2 || c > clusters_ + 1) c = 2;
    if (FatGet(c) == 0) {
      FatSet(c, kEndOfChain);
      --freeClusters_;
      got.push_back(c);
    }
    ++c;
  }
  nextFree_ = c > clusters_ + 1 ? 2 : c;
  for (std::size_t i = 0; i + 1 < got.size(); ++i) FatSet(got[i], got[i + 1]);
  return kOk;
}

// Frees a chain after its first keep clusters (the caller has written the
// entry that no longer needs them).
int Volume::ReleaseChain(std::uint16_t first, std::uint32_t keep) {
  if (first == 0) return kOk;
  std::vector<std::uint16_t> chain;
  int r = ChainOf(first, chain);
  if (r != kOk) return r;
  if (keep > 0 && keep <= chain.size()) FatSet(chain[keep - 1], kEndOfChain);
  for (std::size_t i = keep; i < chain.size(); ++i) {
    FatSet(chain[i], 0);
    ++freeClusters_;
  }
  return FlushFat();
}

int Volume::LoadDir(std::uint16_t first, Dir*& out) {
  auto it = dirs_.find(first);
  if (it != dirs_.end()) {
    out = it->second.get();
    return kOk;
  }
  auto d = std::make_unique<Dir>();
  d->first = first;
  if (first == 0) {
    d->bytes.resize(rootEntries_ * 32u);
    if (PRead(d->bytes.data(), d->bytes.size(), rootOffset_) != kOk) return kBadMedium;
  } else {
    if (ChainOf(first, d->clusters) != kOk) return kBadMedium;
    d->bytes.resize(d->clusters.size() * clusterBytes_);
    for (std::size_t i = 0; i < d->clusters.size(); ++i)
      if (PRead(&d->bytes[i * clusterBytes_], clusterBytes_, ClusterOffset(d->clusters[i])) != kOk)
        return kBadMedium;
  }
  out = d.get();
  dirs_[first] = std::move(d);
  return kOk;
}

std::uint8_t* Volume::EntryAt(Dir& d, int index) {
  return &d.bytes[static_cast<std::size_t>(index) * 32];
}

int Volume::WriteEntry(Dir& d, int index) {
  std::uint32_t at = static_cast<std::uint32_t>(index) * 32;
  std::int64_t off = d.first == 0
                         ? rootOffset_ + at
                         : ClusterOffset(d.clusters[at / clusterBytes_]) + at % clusterBytes_;
  return PWrite(EntryAt(d, index), 32, off);
}

int Volume::Walk(const Path& dirs, std::size_t count, std::uint16_t& cluster) {
  cluster = 0;
  if (count == 0) return kOk;
  std::uint16_t dc = 0;
  Dir* d = nullptr;
  int index = -1;
  int r = Find(Path(dirs.begin(), dirs.begin() + static_cast<std::ptrdiff_t>(count)), dc, d, index);
  if (r != kOk) return r == kFileNotFound ? kPathNotFound : r;
  const std::uint8_t* e = EntryAt(*d, index);
  if (!(e[11] & kDirectory)) return kPathNotFound;
  cluster = Get16(e + 26);
  return kOk;
}

// The entry of a path below the root: 2 when the leaf is missing (dir and
// dirCluster are then its directory, index -1), 3 when a directory is.
int Volume::Find(const Path& path, std::uint16_t& dirCluster, Dir*& dir, int& index) {
  index = -1;
  dirCluster = 0;
  EntryName want{};
  if (path.empty() || !ToEntryName(path.back(), want)) return kPathNotFound;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    EntryName part{};
    if (!ToEntryName(path[i], part)) return kPathNotFound;
  }
  // Walk one level at a time without rebuilding paths.
  std::uint16_t cluster = 0;
  for (std::size_t level = 0; level < path.size(); ++level) {
    Dir* d = nullptr;
    int r = LoadDir(cluster, d);
    if (r != kOk) return r;
    EntryName name{};
    ToEntryName(path[level], name);
    int found = -1;
    for (int i = 0; i < d->Count(); ++i) {
      const std::uint8_t* e = EntryAt(*d, i);
      if (e[0] == 0) break;
      if (SkippedEntry(e)) continue;
      if (std::memcmp(e, name.data(), 11) == 0) {
        found = i;
        break;
      }
    }
    bool leaf = level + 1 == path.size();
    if (leaf) {
      dirCluster = cluster;
      dir = d;
      index = found;
      return found < 0 ? kFileNotFound : kOk;
    }
    if (found < 0 || !(EntryAt(*d, found)[11] & kDirectory)) return kPathNotFound;
    cluster = Get16(EntryAt(*d, found) + 26);
  }
  return kPathNotFound;
}

// A free entry in a directory; a full subdirectory grows by one cluster,
// written empty before the FAT links it. The root cannot grow: 5.
int Volume::FreeSlot(Dir& d, int& index) {
  for (int i = 0; i < d.Count(); ++i) {
    std::uint8_t first = EntryAt(d, i)[0];
    if (first == 0 || first == kDeletedMark) {
      index = i;
      return kOk;
    }
  }
  if (d.first == 0) return kAccessDenied;
  std::vector<std::uint16_t> got;
  Allocate(1, d.clusters.back(), got);
  if (got.empty()) return kAccessDenied;
  std::vector<std::uint8_t> zeros(clusterBytes_, 0);
  int r = PWrite(zeros.data(), zeros.size(), ClusterOffset(got[0]));
  if (r != kOk) return r;
  FatSet(d.clusters.back(), got[0]);
  r = FlushFat();
  if (r != kOk) return r;
  index = d.Count();
  d.clusters.push_back(got[0]);
  d.bytes.resize(d.bytes.size() + clusterBytes_, 0);
  return kOk;
}

// Marks an entry deleted together with the long-name entries that belong
// to it, so that no reader finds an orphaned long name.
static void MarkDeleted(std::uint8_t* bytes, int index, std::vector<int>& touched) {
  std::uint8_t* e = bytes + static_cast<std::size_t>(index) * 32;
  std::uint8_t sum = LongNameChecksum(e);
  for (int i = index - 1; i >= 0; --i) {
    std::uint8_t* l = bytes + static_cast<std::size_t>(i) * 32;
    if (l[11] != kLongNameAttr || l[0] == kDeletedMark || l[13] != sum) break;
    bool last = (l[0] & 0x40) != 0;  // the first entry of the long name
    l[0] = kDeletedMark;
    touched.push_back(i);
    if (last) break;
  }
  e[0] = kDeletedMark;
  touched.push_back(index);
}

int Volume::Stat(const Path& path, Entry& out) {
  int r = Ready();
  if (r != kOk) return r;
  out = Entry{};
  if (path.empty()) {
    out.attr = kDirectory;
    return kOk;
  }
  std::uint16_t dc = 0;
  Dir* d = nullptr;
  int index = -1;
  r = Find(path, dc, d, index);
  if (r != kOk) return r;
  const std::uint8_t* e = EntryAt(*d, index);
  out.name = FromEntryName(e);
  out.attr = e[11];
  out.time = EntryTime(e);
  out.size = Get32(e + 28);
  return kOk;
}

int Volume::List(const Path& dir, std::vector<Entry>& out) {
  out.clear();
  int r = Ready();
  if (r != kOk) return r;
  std::uint16_t cluster = 0;
  r = Walk(dir, dir.size(), cluster);
  if (r != kOk) return r;
  Dir* d = nullptr;
  r = LoadDir(cluster, d);
  if (r != kOk) return r;
  for (int i = 0; i < d->Count(); ++i) {
    const std::uint8_t* e = EntryAt(*d, i);
    if (e[0] == 0) break;
    if (SkippedEntry(e)) continue;
    out.push_back(Entry{FromEntryName(e), e[11], EntryTime(e), Get32(e + 28)});
  }
  return kOk;
}

int Volume::OpenNode(Slot slot, Dir& d, int index, std::shared_ptr<File::Node>& out) {
  out = OpenAt(slot.dir, slot.index);
  if (out) return kOk;
  std::uint64_t key = SlotKey(slot.dir, slot.index);
  const std::uint8_t* e = EntryAt(d, index);
  auto n = std::make_shared<File::Node>();
  n->dir = slot.dir;
  n->index = slot.index;
  n->start = Get16(e + 26);
  n->size = Get32(e + 28);
  n->attr = e[11];
  n->time = EntryTime(e);
  n->generation = generation_;
  if (n->start != 0) {
    int r = ChainOf(n->start, n->chain);
    if (r != kOk) return r;
  }
  open_[key] = n;
  std::erase_if(handedOut_, [](const std::weak_ptr<File::Node>& w) { return w.expired(); });
  handedOut_.push_back(n);
  out = std::move(n);
  return kOk;
}

std::shared_ptr<File::Node> Volume::OpenAt(std::uint16_t dir, std::uint32_t index) {
  auto it = open_.find(SlotKey(dir, index));
  if (it == open_.end()) return nullptr;
  auto n = it->second.lock();
  if (!n || n->generation != generation_ || n->handles == 0) {
    open_.erase(it);
    return nullptr;
  }
  return n;
}

int Volume::Open(const Path& path, bool write, std::unique_ptr<File>& out) {
  int r = Ready();
  if (r != kOk) return r;
  std::uint16_t dc = 0;
  Dir* d = nullptr;
  int index = -1;
  r = Find(path, dc, d, index);
  if (r != kOk) return r;
  std::uint8_t attr = EntryAt(*d, index)[11];
  if (attr & (kDirectory | kVolumeId)) return kAccessDenied;
  if (write && (attr & kReadOnly)) return kAccessDenied;
  std::shared_ptr<File::Node> node;
  r = OpenNode(Slot{dc, static_cast<std::uint32_t>(index)}, *d, index, node);
  if (r != kOk) return r;
  out.reset(new File(this, std::move(node), write));
  return kOk;
}

int Volume::Create(const Path& path, std::uint8_t attr, std::unique_ptr<File>& out) {
  int r = BeginChange();
  if (r != kOk) return r;
  bool fresh = false;
  std::uint16_t dc = 0;
  Dir* d = nullptr;
  int index = -1;
  r = Find(path, dc, d, index);
  if (r == kOk) {
    std::uint8_t* e = EntryAt(*d, index);
    if ((e[11] & (kDirectory | kVolumeId | kReadOnly)) ||
        OpenAt(dc, static_cast<std::uint32_t>(index))) {
      r = kAccessDenied;
    } else {
      // Emptied: the entry lets go of its chain before the FAT frees it.
      std::uint16_t start = Get16(e + 26);
      e[11] = attr & (kReadOnly | kHidden | kSysFile | kArchive);
      PutTime(e, NowPacked());
      Put16(e + 26, 0);
      Put32(e + 28, 0);
      r = WriteEntry(*d, index);
      if (r == kOk) r = ReleaseChain(start, 0);
    }
  } else if (r == kFileNotFound) {
    EntryName name{};
    ToEntryName(path.back(), name);
    r = FreeSlot(*d, index);
    if (r == kOk) {
      // Reserved here, on the medium with the close (after the data and FAT).
      std::uint8_t* e = EntryAt(*d, index);
      std::memset(e, 0, 32);
      std::memcpy(e, name.data(), 11);
      e[11] = attr & (kReadOnly | kHidden | kSysFile | kArchive);
      PutTime(e, NowPacked());
      fresh = true;
    }
  }
  std::shared_ptr<File::Node> node;
  if (r == kOk) r = OpenNode(Slot{dc, static_cast<std::uint32_t>(index)}, *d, index, node);
  if (r != kOk) {
    EndChange();
    return r;
  }
  if (fresh) node->entryDirty = true;
  out.reset(new File(this, std::move(node), true));
  out->writer_ = true;
  return kOk;
}

int Volume::Erase(const Path& path) {
  int r = BeginChange();
  if (r != kOk) return r;
  std::uint16_t dc = 0;
  Dir* d = nullptr;
  int index = -1;
  r = Find(path, dc, d, index);
  if (r == kOk) {
    std::uint8_t* e = EntryAt(*d, index);
    if ((e[11] & (kDirectory | kVolumeId | kReadOnly)) ||
        OpenAt(dc, static_cast<std::uint32_t>(index))) {
      r = kAccessDenied;
    } else {
      std::uint16_t start = Get16(e + 26);
      std::vector<int> touched;
      MarkDeleted(d->bytes.data(), index, touched);
      for (int i : touched)
        if (r == kOk) r = WriteEntry(*d, i);
      if (r == kOk) r = ReleaseChain(start, 0);
    }
  }
  EndChange();
  return r;
}

int Volume::Rename(const Path& from, const Path& to) {
  int r = BeginChange();
  if (r != kOk) return r;
  std::uint16_t fromDc = 0, toDc = 0;
  Dir* fromDir = nullptr;
  Dir* toDir = nullptr;
  int fromIndex = -1, toIndex = -1;
  EntryName name{};
  r = Find(from, fromDc, fromDir, fromIndex);
  if (r == kOk) {
    r = Find(to, toDc, toDir, toIndex);
    if (r == kOk) {
      r = kAccessDenied;  // the target exists
    } else if (r == kFileNotFound) {
      ToEntryName(to.back(), name);
      r = kOk;
    }
  }
  // A directory keeps its place: moving it would leave its ".." behind.
  if (r == kOk && (EntryAt(*fromDir, fromIndex)[11] & (kDirectory | kVolumeId)) && fromDc != toDc)
    r = kAccessDenied;
  // The new place is found before the old entry goes, so that a full
  // directory refuses the move and loses nothing.
  if (r == kOk && fromDc != toDc) r = FreeSlot(*toDir, toIndex);
  if (r == kOk) {
    std::uint8_t entry[32];
    std::memcpy(entry, EntryAt(*fromDir, fromIndex), 32);
    std::memcpy(entry, name.data(), 11);
    std::vector<int> touched;
    // The old entry goes first: a kill in between loses a chain, never
    // leaves two entries on one.
    MarkDeleted(fromDir->bytes.data(), fromIndex, touched);
    if (fromDc == toDc) {
      touched.pop_back();  // the entry itself is rewritten in place
      std::memcpy(EntryAt(*fromDir, fromIndex), entry, 32);
      touched.push_back(fromIndex);
      for (int i : touched)
        if (r == kOk) r = WriteEntry(*fromDir, i);
    } else {
      for (int i : touched)
        if (r == kOk) r = WriteEntry(*fromDir, i);
      if (r == kOk) {
        std::memcpy(EntryAt(*toDir, toIndex), entry, 32);
        r = WriteEntry(*toDir, toIndex);
      }
      auto n = OpenAt(fromDc, static_cast<std::uint32_t>(fromIndex));
      if (r == kOk && n) {
        n->dir = toDc;
        n->index = static_cast<std::uint32_t>(toIndex);
        open_.erase(SlotKey(fromDc, static_cast<std::uint32_t>(fromIndex)));
        open_[SlotKey(toDc, static_cast<std::uint32_t>(toIndex))] = n;
      }
    }
  }
  EndChange();
  return r;
}

int Volume::SetAttr(const Path& path, std::uint8_t attr) {
  int r = BeginChange();
  if (r != kOk) return r;
  std::uint16_t dc = 0;
  Dir* d = nullptr;
  int index = -1;
  r = path.empty() ? kAccessDenied : Find(path, dc, d, index);
  if (r == kOk) {
    std::uint8_t* e = EntryAt(*d, index);
    if ((attr & (kDirectory | kVolumeId)) && !(e[11] & kDirectory)) {
      r = kAccessDenied;
    } else {
      e[11] = static_cast<std::uint8_t>((e[11] & (kDirectory | kVolumeId)) |
                                        (attr & (kReadOnly | kHidden | kSysFile | kArchive)));
      r = WriteEntry(*d, index);
      if (auto n = OpenAt(dc, static_cast<std::uint32_t>(index))) n->attr = e[11];
    }
  }
  EndChange();
  return r;
}

int Volume::MakeDir(const Path& path) {
  int r = BeginChange();
  if (r != kOk) return r;
  std::uint16_t dc = 0;
  Dir* d = nullptr;
  int index = -1;
  r = Find(path, dc, d, index);
  if (r == kOk) r = kAccessDenied;
  if (r == kFileNotFound) {
    r = FreeSlot(*d, index);
    std::vector<std::uint16_t> got;
    if (r == kOk) {
      Allocate(1, 0, got);
      if (got.empty()) r = kAccessDenied;
    }
    if (r == kOk) {
      // The new directory's cluster, then the FAT, then its entry.
      std::uint32_t now = NowPacked();
      std::uint8_t dots[64] = {};
      std::memcpy(dots, ".          ", 11);
      std::memcpy(dots + 32, "..         ", 11);
      for (int k = 0; k < 2; ++k) {
        dots[k * 32 + 11] = kDirectory;
        PutTime(dots + k * 32, now);
      }
      Put16(dots + 26, got[0]);
      Put16(dots + 32 + 26, dc);
      std::vector<std::uint8_t> cluster(clusterBytes_, 0);
      std::copy(std::begin(dots), std::end(dots), cluster.begin());
      r = PWrite(cluster.data(), cluster.size(), ClusterOffset(got[0]));
      if (r == kOk) r = FlushFat();
      if (r == kOk) {
        std::uint8_t* e = EntryAt(*d, index);
        std::memset(e, 0, 32);
        EntryName name{};
        ToEntryName(path.back(), name);
        std::memcpy(e, name.data(), 11);
        e[11] = kDirectory;
        PutTime(e, now);
        Put16(e + 26, got[0]);
        r = WriteEntry(*d, index);
      }
    }
  }
  EndChange();
  return r;
}

std::int64_t Volume::FreeBytes() {
  if (Ready() != kOk) return -1;
  return static_cast<std::int64_t>(freeClusters_) * clusterBytes_;
}

std::uint32_t Volume::ClusterBytes() { return Ready() == kOk ? clusterBytes_ : 0; }
std::uint32_t Volume::Serial() { return Ready() == kOk ? serial_ : 0; }

std::int64_t Volume::Capacity() {
  if (Ready() != kOk) return -1;
  return static_cast<std::int64_t>(clusters_) * clusterBytes_;
}

// --- File operations -----------------------------------------------------------------

int Volume::FileRead(File& f, void* buf, std::uint32_t count, std::uint32_t& got) {
  int r = Ready();
  if (r != kOk) return r;
  File::Node& n = *f.node_;
  if (n.generation != generation_) return kBadMedium;
  if (f.pos_ >= n.size) return kOk;
  std::uint32_t left = std::min(count, n.size - f.pos_);
  auto* out = static_cast<std::uint8_t*>(buf);
  while (left > 0) {
    std::size_t ci = f.pos_ / clusterBytes_;
    std::uint32_t off = f.pos_ % clusterBytes_;
    if (ci >= n.chain.size()) return kBadMedium;
    std::size_t run = 1;
    while (ci + run < n.chain.size() && n.chain[ci + run] == n.chain[ci] + run &&
           run * clusterBytes_ - off < left)
      ++run;
    std::uint32_t take =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(left, run * clusterBytes_ - off));
    r = PRead(out, take, ClusterOffset(n.chain[ci]) + off);
    if (r != kOk) return r;
    out += take;
    got += take;
    left -= take;
    f.pos_ += take;
  }
  return kOk;
}

int Volume::TakeLock(File& f) {
  if (!f.writable_) return kAccessDenied;
  // A handle that holds the lock writes without looking at the image again:
  // no one who keeps to the lock writes it meanwhile, and an image moved
  // away takes the data with it. The close looks before the FAT and entry.
  if (f.writer_) return f.node_->generation == generation_ ? kOk : kBadMedium;
  int r = BeginChange();
  if (r != kOk) return r;
  if (f.node_->generation != generation_) {
    EndChange();
    return kBadMedium;
  }
  f.writer_ = true;
  return kOk;
}

// Data goes straight to its clusters; the FAT and the entry wait for the
// close, so that they never point at data that is not there yet.
int Volume::FileWrite(File& f, const void* buf, std::uint32_t count, std::uint32_t& written) {
  int r = TakeLock(f);
  if (r != kOk) return r;
  File::Node& n = *f.node_;
  std::uint64_t end = static_cast<std::uint64_t>(f.pos_) + count;
  if (end > 0xFFFFFFFFu) end = 0xFFFFFFFFu;
  std::uint64_t need = (end + clusterBytes_ - 1) / clusterBytes_;
  if (need > n.chain.size()) {
    std::vector<std::uint16_t> got;
    Allocate(static_cast<std::uint32_t>(need - n.chain.size()),
             n.chain.empty() ? 0 : n.chain.back(), got);
    if (!got.empty()) {
      if (n.chain.empty()) {
        n.start = got[0];
      } else {
        FatSet(n.chain.back(), got[0]);
      }
      n.chain.insert(n.chain.end(), got.begin(), got.end());
      n.entryDirty = true;
    }
    end = std::min<std::uint64_t>(end, static_cast<std::uint64_t>(n.chain.size()) * clusterBytes_);
  }
  // What lies between the old end and a position past it reads as zeros.
  std::vector<std::uint8_t> zeros;
  auto put = [&](const std::uint8_t* p, std::uint32_t from, std::uint32_t len) -> int {
    while (len > 0) {
      std::size_t ci = from / clusterBytes_;
      std::uint32_t off = from % clusterBytes_;
      std::size_t run = 1;
      while (ci + run < n.chain.size() && n.chain[ci + run] == n.chain[ci] + run &&
             run * clusterBytes_ - off < len)
        ++run;
      std::uint32_t take =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(len, run * clusterBytes_ - off));
      int w = PWrite(p, take, ClusterOffset(n.chain[ci]) + off);
      if (w != kOk) return w;
      if (p != zeros.data()) p += take;
      from += take;
      len -= take;
    }
    return kOk;
  };
  if (f.pos_ > n.size && end > n.size) {
    std::uint32_t gapEnd = static_cast<std::uint32_t>(std::min<std::uint64_t>(f.pos_, end));
    for (std::uint32_t at = n.size; at < gapEnd;) {
      std::uint32_t len = std::min<std::uint32_t>(gapEnd - at, 65536);
      zeros.assign(len, 0);
      r = put(zeros.data(), at, len);
      if (r != kOk) return r;
      at += len;
    }
  }
  if (end > f.pos_) {
    std::uint32_t len = static_cast<std::uint32_t>(end - f.pos_);
    r = put(static_cast<const std::uint8_t*>(buf), f.pos_, len);
    if (r != kOk) return r;
    written = len;
    f.pos_ += len;
    if (f.pos_ > n.size) n.size = f.pos_;
  }
  n.modified = true;
  n.timeSet = false;
  n.entryDirty = true;
  return kOk;
}

// The FAT first (for clusters the entry is about to point at), then the entry.
int Volume::FileFlush(File::Node& n) {
  if (!n.entryDirty) return kOk;
  int r = FlushFat();
  if (r != kOk) return r;
  Dir* d = nullptr;
  r = LoadDir(n.dir, d);
  if (r != kOk) return r;
  std::uint8_t* e = EntryAt(*d, static_cast<int>(n.index));
  if (n.modified && !n.timeSet) n.time = NowPacked();
  if (n.modified) n.attr |= kArchive;
  e[11] = n.attr;
  PutTime(e, n.time);
  Put16(e + 26, n.start);
  Put32(e + 28, n.size);
  r = WriteEntry(*d, static_cast<int>(n.index));
  if (r == kOk) {
    n.entryDirty = false;
    n.modified = false;
  }
  return r;
}

int Volume::FileTruncate(File& f) {
  File::Node& n = *f.node_;
  if (f.pos_ > n.size) {
    // Growing to the position: a write of nothing past the end.
    std::uint32_t written = 0;
    std::uint32_t at = f.pos_;
    f.pos_ = n.size;
    std::vector<std::uint8_t> zeros(std::min<std::uint32_t>(at - n.size, 65536), 0);
    while (f.pos_ < at) {
      int r = FileWrite(f, zeros.data(), std::min<std::uint32_t>(at - f.pos_, 65536), written);
      if (r != kOk) return r;
      if (written == 0) return kDiskWriteError;
    }
    return kOk;
  }
  int r = TakeLock(f);
  if (r != kOk) return r;
  if (f.pos_ == n.size) return kOk;
  std::uint32_t keep = (f.pos_ + clusterBytes_ - 1) / clusterBytes_;
  std::uint16_t start = n.start;
  n.size = f.pos_;
  if (keep == 0) n.start = 0;
  n.modified = true;
  n.timeSet = false;
  n.entryDirty = true;
  r = FileFlush(n);
  if (r != kOk) return r;
  r = ReleaseChain(start, keep);
  n.chain.resize(std::min<std::size_t>(keep, n.chain.size()));
  n.modified = true;  // the close stamps the time
  return r;
}

int Volume::FileSetTime(File& f, std::uint32_t packed) {
  File::Node& n = *f.node_;
  if (f.writable_) {
    int r = TakeLock(f);
    if (r != kOk) return r;
    n.time = packed;
    n.timeSet = true;
    n.entryDirty = true;
    return kOk;  // written by the close
  }
  // A handle opened for reading may stamp too, as DOS lets it: at once.
  int r = BeginChange();
  if (r != kOk) return r;
  if (n.generation == generation_) {
    n.time = packed;
    n.timeSet = true;
    n.entryDirty = true;
    r = FileFlush(n);
  } else {
    r = kBadMedium;
  }
  EndChange();
  return r;
}

int Volume::FileClose(File& f) {
  int r = Ready();
  File::Node& n = *f.node_;
  bool current = r == kOk && n.generation == generation_;
  if (!current) {
    // The diskette was changed under the file: what it had not written yet
    // is lost, and nothing of it goes onto the new one.
    return f.writer_ && (n.entryDirty || n.modified) ? kBadMedium : kOk;
  }
  if (f.writer_) {
    r = FileFlush(n);
    EndChange();
    f.writer_ = false;
  }
  return r;
}

}  // namespace dos::fat12
