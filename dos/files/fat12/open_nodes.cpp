// The open files of a volume (see open_nodes.h): handles, the register of
// nodes, and the volume's reads and writes through them.

#include "dos/files/fat12/open_nodes.h"

#include "dos/files/fat12/medium.h"
#include "dos/files/fat12/mounted.h"

namespace dos::fat12 {

using namespace layout;

namespace {
constexpr int kBadMedium = kDeviceGeneralFailure;
}  // namespace

// --- Handles -----------------------------------------------------------------------

Handle::Handle(Volume* v, std::shared_ptr<Node> n, bool writable)
    : volume_(v), node_(std::move(n)), writable_(writable) {
  ++node_->handles;
}

Handle::~Handle() { (void)Close(); }  // destroying a handle closes it quietly

int Handle::Read(void* buf, std::uint32_t count, std::uint32_t& got) {
  got = 0;
  if (closed_) return kFileNotOpen;
  if (node_->volumeGone) return kBadMedium;
  return volume_->FileRead(*this, buf, count, got);
}

int Handle::Write(const void* buf, std::uint32_t count, std::uint32_t& written) {
  written = 0;
  if (closed_) return kFileNotOpen;
  if (node_->volumeGone) return kBadMedium;
  return volume_->FileWrite(*this, buf, count, written);
}

int Handle::Seek(std::uint32_t pos) {
  if (closed_) return kFileNotOpen;
  pos_ = pos;
  return kOk;
}

std::uint32_t Handle::Size() const { return node_->size; }
std::uint32_t Handle::Time() const { return node_->time; }

int Handle::Truncate() {
  if (closed_) return kFileNotOpen;
  if (node_->volumeGone) return kBadMedium;
  return volume_->FileTruncate(*this);
}

int Handle::SetTime(std::uint32_t packed) {
  if (closed_) return kFileNotOpen;
  if (node_->volumeGone) return kBadMedium;
  return volume_->FileSetTime(*this, packed);
}

int Handle::Close() {
  if (closed_) return kOk;
  closed_ = true;
  --node_->handles;
  if (node_->volumeGone) return writer_ ? kBadMedium : kOk;
  return volume_->FileClose(*this);
}

// --- The register ------------------------------------------------------------------

OpenNodes::~OpenNodes() {
  for (auto& weak : handedOut_)
    if (auto n = weak.lock()) n->volumeGone = true;
}

void OpenNodes::NewGeneration() {
  open_.clear();
  ++generation_;
}

std::shared_ptr<Handle::Node> OpenNodes::At(std::uint16_t dir, std::uint32_t index) {
  auto it = open_.find(Key(dir, index));
  if (it == open_.end()) return nullptr;
  auto n = it->second.lock();
  if (!n || n->generation != generation_ || n->handles == 0) {
    open_.erase(it);
    return nullptr;
  }
  return n;
}

void OpenNodes::Add(const std::shared_ptr<Handle::Node>& n) {
  open_[Key(n->dir, n->index)] = n;
  std::erase_if(handedOut_, [](const std::weak_ptr<Handle::Node>& w) { return w.expired(); });
  handedOut_.push_back(n);
}

void OpenNodes::Move(const std::shared_ptr<Handle::Node>& n, std::uint16_t dir,
                     std::uint32_t index) {
  open_.erase(Key(n->dir, n->index));
  n->dir = dir;
  n->index = index;
  open_[Key(dir, index)] = n;
}

bool OpenNodes::AnyOpen() const {
  for (auto& weak : handedOut_)
    if (auto n = weak.lock(); n && n->handles > 0 && n->generation == generation_) return true;
  return false;
}

// --- Reads and writes ----------------------------------------------------------------

int Volume::OpenNode(const EntryLocation& at, std::shared_ptr<Handle::Node>& out) {
  auto index = static_cast<std::uint32_t>(at.index);
  out = files_->At(at.dirCluster, index);
  if (out) return kOk;
  const std::uint8_t* e = at.Entry();
  auto n = std::make_shared<Handle::Node>();
  n->dir = at.dirCluster;
  n->index = index;
  n->start = static_cast<std::uint16_t>(Get(e, entry::kStart));
  n->size = Get(e, entry::kSize);
  n->attr = static_cast<std::uint8_t>(Get(e, entry::kAttr));
  n->time = EntryTime(e);
  n->generation = files_->Generation();
  if (n->start != 0) {
    int r = mounted_->fat.ChainOf(n->start, n->chain);
    if (r != kOk) return r;
  }
  files_->Add(n);
  out = std::move(n);
  return kOk;
}

int Volume::FileRead(Handle& f, void* buf, std::uint32_t count, std::uint32_t& got) {
  int r = Ready();
  if (r != kOk) return r;
  Handle::Node& n = *f.node_;
  if (n.generation != files_->Generation()) return kBadMedium;
  if (f.pos_ >= n.size) return kOk;
  auto* out = static_cast<std::uint8_t*>(buf);
  return ForEachRun(n.chain, mounted_->geometry, f.pos_, std::min(count, n.size - f.pos_),
                    [&](std::int64_t at, std::uint32_t done, std::uint32_t take) {
                      int rr = medium_->Read(out + done, take, at);
                      if (rr == kOk) {
                        got += take;
                        f.pos_ += take;
                      }
                      return rr;
                    });
}

int Volume::TakeLock(Handle& f) {
  if (!f.writable_) return kAccessDenied;
  // A handle that holds the lock writes without looking at the image again:
  // no one who keeps to the lock writes it meanwhile, and an image moved
  // away takes the data with it. The close looks before the FAT and entry.
  if (f.writer_)
    return f.node_->generation == files_->Generation() && !medium_->ChangedBehind() ? kOk
                                                                                    : kBadMedium;
  int r = BeginChange();
  if (r != kOk) return r;
  if (f.node_->generation != files_->Generation()) {
    EndChange();
    return kBadMedium;
  }
  f.writer_ = true;
  return kOk;
}

// Data goes straight to its clusters; the FAT and the entry wait for the
// close, so that they never point at data that is not there yet. Clusters
// the medium's FAT does not hold yet take data only while it is as the
// engine read it: another program may have taken them meanwhile.
int Volume::FileWrite(Handle& f, const void* buf, std::uint32_t count, std::uint32_t& written) {
  written = 0;
  int r = TakeLock(f);
  if (r != kOk) return r;
  Handle::Node& n = *f.node_;
  std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{f.pos_} + count, 0xFFFFFFFFu);
  if (end > f.pos_) {
    std::size_t had = n.chain.size();
    Grow(n, end);
    // Not one byte fits behind the gap: nothing is kept of what it took.
    if (end <= f.pos_) Shrink(n, had);
  }
  if (end > f.pos_) {
    if (mounted_->fat.Dirty()) r = mounted_->fat.Unchanged();
    // What lies between the old end and a position past it reads as zeros.
    if (r == kOk && f.pos_ > n.size) r = FillGap(n, n.size, f.pos_);
    auto len = static_cast<std::uint32_t>(end - f.pos_);
    const auto* p = static_cast<const std::uint8_t*>(buf);
    if (r == kOk)
      r = ForEachRun(n.chain, mounted_->geometry, f.pos_, len,
                     [&](std::int64_t at, std::uint32_t done, std::uint32_t take) {
                       return medium_->Write(p + done, take, at);
                     });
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

// Gives back the clusters of a chain past its first keep, taken by this
// write and never on the medium's FAT.
void Volume::Shrink(Handle::Node& n, std::size_t keep) {
  for (std::size_t i = keep; i < n.chain.size(); ++i) mounted_->fat.Free(n.chain[i]);
  n.chain.resize(keep);
  if (keep == 0) {
    n.start = 0;
  } else {
    mounted_->fat.Set(n.chain.back(), kEndOfChain);
  }
}

// Clusters for the bytes up to end, as many as there are: end comes back
// as far as the chain reaches.
void Volume::Grow(Handle::Node& n, std::uint64_t& end) {
  const std::uint32_t size = mounted_->geometry.clusterBytes;
  std::uint64_t need = (end + size - 1) / size;
  if (need <= n.chain.size()) return;
  std::vector<std::uint16_t> got;
  mounted_->fat.Allocate(static_cast<std::uint32_t>(need - n.chain.size()),
                         n.chain.empty() ? 0 : n.chain.back(), got);
  if (!got.empty()) {
    if (n.chain.empty()) {
      n.start = got[0];
    } else {
      mounted_->fat.Set(n.chain.back(), got[0]);
    }
    n.chain.insert(n.chain.end(), got.begin(), got.end());
    n.entryDirty = true;
  }
  end = std::min<std::uint64_t>(end, std::uint64_t{n.chain.size()} * size);
}

int Volume::FillGap(Handle::Node& n, std::uint32_t from, std::uint32_t to) {
  std::vector<std::uint8_t> zeros;
  for (std::uint32_t at = from; at < to;) {
    std::uint32_t len = std::min<std::uint32_t>(to - at, 65536);
    zeros.assign(len, 0);
    int r = ForEachRun(n.chain, mounted_->geometry, at, len,
                       [&](std::int64_t off, std::uint32_t, std::uint32_t take) {
                         return medium_->Write(zeros.data(), take, off);
                       });
    if (r != kOk) return r;
    at += len;
  }
  return kOk;
}

// The data and the FAT (for clusters the entry is about to point at), then
// one barrier, then the entry: a crash before the barrier leaves at worst
// clusters the FAT holds and no entry points at, never an entry on free
// clusters.
int Volume::FileFlush(Handle::Node& n) {
  if (!n.entryDirty) return kOk;
  int r = mounted_->fat.Flush();
  if (r == kOk) r = medium_->Sync();
  Dir* d = nullptr;
  if (r == kOk) r = mounted_->dirs.Load(n.dir, d);
  if (r != kOk) return r;
  std::uint8_t* e = d->Entry(static_cast<int>(n.index));
  if (n.modified && !n.timeSet) n.time = NowPacked();
  if (n.modified) n.attr |= kArchive;
  Put(e, entry::kAttr, n.attr);
  PutEntryTime(e, n.time);
  Put(e, entry::kStart, n.start);
  Put(e, entry::kSize, n.size);
  r = mounted_->dirs.WriteEntry(*d, static_cast<int>(n.index));
  if (r == kOk) {
    n.entryDirty = false;
    n.modified = false;
  }
  return r;
}

int Volume::FileTruncate(Handle& f) {
  Handle::Node& n = *f.node_;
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
  std::uint32_t keep =
      (f.pos_ + mounted_->geometry.clusterBytes - 1) / mounted_->geometry.clusterBytes;
  std::uint16_t start = n.start;
  n.size = f.pos_;
  if (keep == 0) n.start = 0;
  n.modified = true;
  n.timeSet = false;
  n.entryDirty = true;
  r = FileFlush(n);
  if (r == kOk) r = medium_->Sync();
  if (r != kOk) return r;
  r = mounted_->fat.Release(start, keep);
  n.chain.resize(std::min<std::size_t>(keep, n.chain.size()));
  n.modified = true;  // the close stamps the time
  return r;
}

int Volume::FileSetTime(Handle& f, std::uint32_t packed) {
  Handle::Node& n = *f.node_;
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
  if (n.generation == files_->Generation()) {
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

int Volume::FileClose(Handle& f) {
  int r = Ready();
  Handle::Node& n = *f.node_;
  if (r != kOk || n.generation != files_->Generation()) {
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
