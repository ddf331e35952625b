// A diskette drive on a FAT12 image file: DOS paths to the FAT12 engine.

#include "dos/files/fat12/image_drive.h"

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cstdint>

#include "dos/base/names.h"
#include "dos/errors.h"
#include "dos/files/fat12/look_only.h"

namespace dos::detail {

namespace {

bool DeviceError(int rc) { return rc >= kDeviceErrorBase; }

// A failure of an open file: the medium's own errors as they are, the rest
// as DOS reports a failed read or write.
int AsFileError(int rc, int fallback) {
  if (rc == kOk || DeviceError(rc) || rc == kAccessDenied) return rc;
  return fallback;
}

class ImageOpenFile final : public DriveOpenFile {
 public:
  ImageOpenFile(std::unique_ptr<fat12::Handle> f, OpenMode mode) : f_(std::move(f)), mode_(mode) {}

  [[nodiscard]] int Read(void* buf, std::size_t n, std::size_t& got) override {
    fat12::Medium::NewCall();
    got = 0;
    if (mode_ == OpenMode::kWrite) return kAccessDenied;
    std::uint32_t g = 0;
    int rc = f_->Read(buf, static_cast<std::uint32_t>(std::min<std::size_t>(n, 0x7FFFFFFF)), g);
    got = g;
    return AsFileError(rc, kDiskReadError);
  }

  [[nodiscard]] int Write(const void* buf, std::size_t n) override {
    fat12::Medium::NewCall();
    if (mode_ == OpenMode::kRead) return kAccessDenied;
    if (n > 0x7FFFFFFF) return kDiskWriteError;
    std::uint32_t w = 0;
    int rc = f_->Write(buf, static_cast<std::uint32_t>(n), w);
    if (rc != kOk) return AsFileError(rc, kDiskWriteError);
    return w == n ? kOk : kDiskWriteError;  // the diskette is full
  }

  [[nodiscard]] int Seek(std::int64_t offset, int whence, std::int64_t& pos) override {
    std::int64_t base = whence == SEEK_CUR ? f_->Position() : whence == SEEK_END ? f_->Size() : 0;
    std::int64_t to = base + offset;
    if (to < 0 || to > kMaxDosSize) return kDiskReadError;
    if (int rc = f_->Seek(static_cast<std::uint32_t>(to)); rc != kOk)
      return AsFileError(rc, kDiskReadError);
    pos = to;
    return kOk;
  }

  [[nodiscard]] int Truncate(std::int64_t size) override {
    fat12::Medium::NewCall();
    if (mode_ == OpenMode::kRead) return kAccessDenied;
    if (size < 0 || size > kMaxDosSize) return kDiskWriteError;
    std::uint32_t at = f_->Position();
    int rc = f_->Seek(static_cast<std::uint32_t>(size));
    if (rc == kOk) rc = f_->Truncate();
    (void)f_->Seek(at);  // only a closed handle refuses a seek, and rc says so then
    return AsFileError(rc, kDiskWriteError);
  }

  [[nodiscard]] int Size(std::int64_t& size) override {
    size = f_->Size();
    return kOk;
  }

  [[nodiscard]] int GetTime(std::uint32_t& packed) override {
    packed = f_->Time();
    return kOk;
  }

  // On a file open for writing the stamp goes onto the diskette with its
  // entry at the close, after the data and the FAT, as DOS writes it.
  [[nodiscard]] int SetTime(std::uint32_t packed) override {
    fat12::Medium::NewCall();
    return AsFileError(f_->SetTime(packed), kAccessDenied);
  }

  [[nodiscard]] int Close() override {
    fat12::Medium::NewCall();
    return AsFileError(f_->Close(), kDiskWriteError);
  }

 private:
  std::unique_ptr<fat12::Handle> f_;
  OpenMode mode_;
};

class ImageSearch final : public DirSearch {
 public:
  std::vector<fat12::Entry> entries;
  std::size_t next = 0;

  [[nodiscard]] int Next(FoundEntry& e) override {
    if (next >= entries.size()) return kNoMoreFiles;
    const fat12::Entry& f = entries[next++];
    e.name = f.name;
    e.attr = f.attr;
    e.time = f.time;
    e.size = (f.attr & kDirectory) ? 0 : f.size;
    return kOk;
  }
};

// The last component names a directory itself (none, "." or ".."): what
// DOS refuses to create or rename onto.
bool LeafIsDirectory(const DosPath& path) {
  return path.parts.empty() || path.parts.back() == "." || path.parts.back() == "..";
}

}  // namespace

ImageDrive::ImageDrive(std::string image, const fat12::Format* format)
    : image_(std::move(image)),
      format_(format),
      options_(format ? " format=" + std::to_string(format->kilobytes) : ""),
      volume_(image_) {}

namespace {

std::unique_ptr<fat12::Medium> Kept(std::unique_ptr<fat12::DeviceMedium> m,
                                    fat12::DeviceMedium*& keep) {
  keep = m.get();
  return m;
}

}  // namespace

// The format goes to the medium: it formats a blank diskette, and nothing
// is ever made where the device node is missing.
ImageDrive::ImageDrive(std::string device, bool fixed, const fat12::Format* format, char letter)
    : image_(std::move(device)),
      format_(nullptr),
      options_(std::string(" device") + (fixed ? " fixed" : "") +
               (format ? " format=" + std::to_string(format->kilobytes) : "")),
      volume_(Kept(std::make_unique<fat12::DeviceMedium>(image_, fixed, format,
                                                         "drive " + std::string(1, letter)),
                   device_)) {}

int ImageDrive::Resolve(const DosPath& path, fat12::Path& out) const {
  if (!path.absolute) {
    out = cwd_;
  } else {
    out.clear();
  }
  for (std::string_view c : path.parts) {
    if (c == ".") continue;
    if (c == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    std::string canon = Canonical83(c);
    if (canon.empty()) return kPathNotFound;
    out.push_back(std::move(canon));
  }
  return kOk;
}

int ImageDrive::CheckMedium() {
  if (!formatTried_) {
    // format= makes the diskette that is not there yet, once per program: an
    // image taken away later is a drive without a diskette. Looking only,
    // nothing is made: the drive has no diskette yet.
    formatTried_ = true;
    struct stat st {};
    if (format_ != nullptr && !LookOnly() && lstat(image_.c_str(), &st) != 0 && errno == ENOENT &&
        fat12::FormatImage(image_, *format_) != kOk && lstat(image_.c_str(), &st) != 0) {
      // Not made: no diskette, for the format's own cause (not for the image
      // that is missing), and tried again at the next look.
      formatTried_ = false;
      return kDeviceNotReady;
    }
  }
  fat12::Medium::NewCall();
  return volume_.Ready();
}

void ImageDrive::OutsideChange() { volume_.Forget(); }

void ImageDrive::LetGo() {
  if (device_ != nullptr) device_->LetGo();
}

int ImageDrive::Open(const DosPath& path, OpenMode mode, int asDirectory,
                     std::unique_ptr<DriveOpenFile>& out) {
  fat12::Path p;
  if (int rc = Resolve(path, p); rc != 0) return rc;
  fat12::Entry e;
  if (int rc = volume_.Stat(p, e); rc != 0) return rc;
  if (p.empty() || (e.attr & kDirectory)) return asDirectory;
  std::unique_ptr<fat12::Handle> f;
  if (int rc = volume_.Open(p, mode != OpenMode::kRead, f); rc != 0) return rc;
  out = std::make_unique<ImageOpenFile>(std::move(f), mode);
  return kOk;
}

int ImageDrive::Create(const DosPath& path, OpenMode mode, std::unique_ptr<DriveOpenFile>& out) {
  fat12::Path p;
  if (int rc = Resolve(path, p); rc != 0) return rc;
  if (LeafIsDirectory(path)) {
    fat12::Entry e;
    int rc = volume_.Stat(p, e);
    return rc != 0 ? rc : kAccessDenied;
  }
  std::unique_ptr<fat12::Handle> f;
  if (int rc = volume_.Create(p, kArchive, f); rc != 0) return rc;
  out = std::make_unique<ImageOpenFile>(std::move(f), mode);
  return kOk;
}

int ImageDrive::Erase(const DosPath& path) {
  fat12::Path p;
  if (int rc = Resolve(path, p); rc != 0) return rc;
  if (p.empty()) return kAccessDenied;
  return volume_.Erase(p);
}

int ImageDrive::Rename(const DosPath& from, const DosPath& to) {
  fat12::Path a, b;
  if (int rc = Resolve(from, a); rc != 0) return rc;
  if (int rc = Resolve(to, b); rc != 0) return rc;
  fat12::Entry e;
  if (int rc = volume_.Stat(a, e); rc != 0) return rc;
  if (a.empty()) return kAccessDenied;
  if (LeafIsDirectory(to)) {
    int rc = volume_.Stat(b, e);
    return rc != 0 ? rc : kAccessDenied;
  }
  return volume_.Rename(a, b);
}

int ImageDrive::GetAttr(const DosPath& path, std::uint8_t& attr) {
  fat12::Path p;
  if (int rc = Resolve(path, p); rc != 0) return rc;
  fat12::Entry e;
  if (int rc = volume_.Stat(p, e); rc != 0) return rc;
  attr = e.attr;
  return kOk;
}

int ImageDrive::SetAttr(const DosPath& path, std::uint8_t attr) {
  fat12::Path p;
  if (int rc = Resolve(path, p); rc != 0) return rc;
  if (p.empty()) return kAccessDenied;
  return volume_.SetAttr(p, attr);
}

int ImageDrive::FindFirst(const DosPath& dir, std::string_view pattern, std::uint8_t mask,
                          std::unique_ptr<DirSearch>& out) {
  fat12::Path p;
  if (int rc = Resolve(dir, p); rc != 0) return rc;
  std::string leaf = UpperDos(pattern);
  for (char c : leaf)
    if (ForbiddenInPattern(static_cast<unsigned char>(c))) return kPathNotFound;
  char pat[11];
  ToFcb(leaf, pat, true);
  std::vector<fat12::Entry> all;
  int rc = volume_.List(p, all);
  if (rc == kFileNotFound) rc = kPathNotFound;
  if (rc != 0) return rc;
  auto s = std::make_unique<ImageSearch>();
  for (fat12::Entry& e : all)
    if (MatchesFcb(pat, e.name) && !(e.attr & (kHidden | kSysFile | kDirectory) & ~mask))
      s->entries.push_back(std::move(e));
  out = std::move(s);
  return kOk;
}

int ImageDrive::ChDir(const DosPath& path) {
  fat12::Path p;
  if (int rc = Resolve(path, p); rc != 0) return rc;
  fat12::Entry e;
  int rc = volume_.Stat(p, e);
  if (rc == kFileNotFound) rc = kPathNotFound;
  if (rc != 0) return rc;
  if (!(e.attr & kDirectory)) return kPathNotFound;
  cwd_ = std::move(p);
  return kOk;
}

std::string ImageDrive::CurrentDir() const {
  std::string s;
  for (std::size_t k = 0; k < cwd_.size(); ++k) {
    if (k > 0) s += "\\";
    s += cwd_[k];
  }
  return s;
}

int ImageDrive::Locate(const DosPath& path, bool leafMayBeNew, PathFacts& out) {
  out = PathFacts{};
  fat12::Path p;
  if (int rc = Resolve(path, p); rc != 0) return rc;
  fat12::Entry e;
  int rc = volume_.Stat(p, e);
  if (rc == kFileNotFound && leafMayBeNew) return kOk;
  if (rc != 0) return rc;
  out.exists = true;
  out.isRoot = p.empty();
  out.isDir = (e.attr & kDirectory) != 0;
  // No host file behind it: nothing on a diskette image can be started.
  out.isRegular = false;
  return kOk;
}

std::int64_t ImageDrive::FreeBytes() {
  std::int64_t n = volume_.FreeBytes();
  return n < 0 ? -1 : ClampDosSize(n);
}

std::int64_t ImageDrive::Capacity() {
  std::int64_t n = volume_.Capacity();
  return n < 0 ? -1 : ClampDosSize(n);
}

std::string ImageDrive::MapEntry() const { return "\"" + image_ + "\"" + options_; }

int ImageDrive::Entry(const DosPath& path, FoundEntry& out) {
  fat12::Path p;
  if (int rc = Resolve(path, p); rc != 0) return rc;
  if (p.empty()) return kFileNotFound;
  fat12::Entry e;
  if (int rc = volume_.Stat(p, e); rc != 0) return rc;
  out.name = e.name;
  out.attr = e.attr;
  out.time = e.time;
  out.size = (e.attr & kDirectory) ? 0 : e.size;
  return kOk;
}

bool ImageDrive::Diskette(MediumFacts& out) {
  out = MediumFacts{};
  out.kind = device_ != nullptr ? "device" : "image";
  out.path = image_;
  if (CheckMedium() != kOk) return true;
  fat12::Volume::Facts f;
  if (!volume_.Describe(f)) return true;
  out.kilobytes = static_cast<int>(f.bytes / 1024);
  struct stat st {};
  if (device_ != nullptr) {
    out.mediaCount = static_cast<std::int64_t>(device_->Sequence());
  } else if (stat(image_.c_str(), &st) == 0) {
    out.inode = static_cast<std::int64_t>(st.st_ino);
    out.dev = static_cast<std::int64_t>(st.st_dev);
  }
  out.hasSerial = f.extended;
  out.serial = f.serial;
  out.label = f.label;
  return true;
}

int ImageDrive::EachMediumBlock(const std::function<void(const void*, std::size_t)>& take) {
  return volume_.EachBlock(take);
}

}  // namespace dos::detail
