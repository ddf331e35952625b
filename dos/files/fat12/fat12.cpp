// The FAT12 engine behind an image drive (see fat12.h): the volume, which
// mounts its medium, watches it and makes each change in the order that
// survives an interrupt.

#include "dos/files/fat12/fat12.h"

#include <algorithm>
#include <cstring>

#include "dos/errors.h"
#include "dos/files/fat12/medium.h"
#include "dos/files/fat12/mounted.h"
#include "dos/files/fat12/open_nodes.h"

namespace dos::fat12 {

using namespace layout;

namespace {

// The one result for a medium that is present but cannot be used: MountedParts and Ready give it
// whether the boot sector, the size or the FAT is at fault, and the details go into the noted
// cause.
constexpr int kBadMedium = kDeviceGeneralFailure;
// The attribute bits a caller may set. The directory and volume label bits are left out, so that
// Create and SetAttr cannot turn one kind of entry into another.
constexpr std::uint8_t kKeptAttributes = kReadOnly | kHidden | kSysFile | kArchive;

std::uint8_t Attr(const std::uint8_t* e) { return static_cast<std::uint8_t>(Get(e, entry::kAttr)); }

constexpr EntryName kDot{'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
constexpr EntryName kDotDot{'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// Name must already be a valid 8.3 name, because the result of the conversion is dropped here.
EntryName NameOf(std::string_view name) {
  EntryName n{};
  (void)ToEntryName(name, n);  // found valid by the Find before
  return n;
}

// A fresh entry: name, attribute, stamp, first cluster; no size.
void PutNewEntry(std::uint8_t* e, const EntryName& n, std::uint8_t attr, std::uint32_t time,
                 std::uint16_t start) {
  std::memset(e, 0, kEntryBytes);
  std::memcpy(e, n.data(), n.size());
  Put(e, entry::kAttr, attr);
  PutEntryTime(e, time);
  Put(e, entry::kStart, start);
}

}  // namespace

// --- The medium mounted ----------------------------------------------------------

Volume::Volume(std::string imagePath)
    : Volume(std::make_unique<ImageMedium>(std::move(imagePath))) {}

Volume::Volume(std::unique_ptr<Medium> medium)
    : medium_(std::move(medium)), files_(std::make_unique<OpenNodes>()) {}

// Defined here because the header only forward-declares Medium, Mounted and OpenNodes, and
// unique_ptr needs the complete types to destroy them.
Volume::~Volume() = default;

const std::string& Volume::ImagePath() const { return medium_->HostPath(); }

// Drops everything known of the medium. Closing loses the lock, so the count of its shares goes
// back to 0 with it, and an EndChange that comes later finds nothing to release. The new
// generation cuts off the handles still open on the old medium.
void Volume::Unmount() {
  medium_->Close();  // lets go of the lock too
  mounted_.reset();
  lockCount_ = 0;
  files_->NewGeneration();
}

// Builds the parts in a local Mounted and stores it only when all checks have passed, so a
// non-null mounted_ means a checked medium. A failure closes the medium again and stays in
// failure_, which Ready consults before it tries another mount.
int Volume::Mount() {
  Unmount();
  medium_->ChangeSeen();
  int r = medium_->Open();
  if (r == kOk) {
    auto m = std::make_unique<Mounted>();
    r = MountedParts(*m);
    if (r == kOk) mounted_ = std::move(m);
  }
  if (r != kOk) medium_->Close();
  failure_ = r;
  return r;
}

// Runs from the cheapest check to the dearest, each relying on the one before: the FAT is loaded
// by the parsed geometry, and the tree is walked through the loaded FAT. The directories hold
// pointers to the geometry and FAT inside m, so m must keep its address; Mount moves only the
// unique_ptr that owns it.
int Volume::MountedParts(Mounted& m) {
  std::string why;
  if (!ParseBootSector(medium_->BootSector(), m.geometry, why)) {
    medium_->NoteCause("mount diskette", "the boot sector does not parse: " + why);
    return kBadMedium;
  }
  // Whole sectors, at least as many as the boot sector declares (mkfs.fat
  // leaves sectors past a partial track unused at the end).
  std::uint64_t bytes = medium_->Bytes(),
                declared = std::uint64_t{m.geometry.totalSectors} * kSector;
  // With 512-byte sectors, a boot sector declaring 2880 sectors needs at least 1474560 bytes. A
  // longer image passes if it ends on a sector boundary; a shorter one fails and the cause names
  // both sizes.
  if (bytes % kSector != 0 || bytes < declared) {
    medium_->NoteCause("mount diskette", std::to_string(bytes) + " bytes is no diskette size" +
                                             (bytes < declared ? ": its boot sector declares " +
                                                                     std::to_string(declared)
                                                               : std::string()));
    return kBadMedium;
  }
  if (m.fat.Load(*medium_, m.geometry) != kOk) return kBadMedium;
  m.dirs.Bind(*medium_, m.geometry, m.fat);
  return m.dirs.CheckTree();
}

// Gives kOk only with mounted_ set, which is why callers use it unchecked afterwards. Any call may
// mount again and replace mounted_, so a Dir pointer or EntryLocation from before the call must
// not be used after it.
int Volume::Ready() {
  Medium::ChangeLine seen = medium_->Look(mounted_ != nullptr);
  if (seen == Medium::ChangeLine::kNotReady || seen == Medium::ChangeLine::kUnreadable) {
    if (mounted_) Unmount();
    failure_ = seen == Medium::ChangeLine::kNotReady ? kDeviceNotReady : kBadMedium;
    return failure_;
  }
  // A missing medium is tried again at each call, other failures only after a change. After
  // Forget, failure_ is still kOk from the good mount, so the next call mounts again.
  if (!mounted_) {
    // A bad medium is not read again until it changes.
    if (failure_ != kOk && failure_ != kDeviceNotReady && seen == Medium::ChangeLine::kSame)
      return failure_;
    return Mount();
  }
  return seen == Medium::ChangeLine::kSame && !medium_->ChangedBehind() ? kOk : Mount();
}

// Unmounting starts a new generation, which would cut off the open handles, so nothing happens
// while there are any.
void Volume::Forget() {
  if (files_->AnyOpen()) return;
  if (mounted_) Unmount();
}

bool Volume::WriteProtected() { return Ready() == kOk && medium_->ReadOnly(); }

int Volume::RefuseWrite() const {
  medium_->NoteCause("write diskette", medium_->ReadOnlyReason());
  return kDeviceWriteProtected;
}

// Takes one share of the medium's lock; shares are counted, so the lock is held until the last one
// is given back. Each kOk must be matched by one EndChange, or by a handle that keeps the share,
// as in Create. After an error there is no share to give back.
int Volume::BeginChange() {
  if (mounted_ && medium_->Locked()) {
    int r = Ready();
    if (r != kOk) return r;
    // Ready mounted the medium again, which closed it and lost the lock; the second call goes
    // through the locking branch.
    if (!medium_->Locked()) return BeginChange();
  } else {
    // Locked first and looked at after, so that what a writer did just
    // before is seen; a look that mounts the medium again locks again.
    for (int tries = 0; !medium_->Locked(); ++tries) {
      // A mounted volume skips this look on the first round, since the one after Lock covers it.
      // Later rounds follow a remount that dropped the lock. After three locks lost in this way
      // the change is refused.
      if (!mounted_ || tries > 0) {
        int r = Ready();
        if (r != kOk) return r;
      }
      if (medium_->ReadOnly()) return RefuseWrite();
      if (tries == 3) return kAccessDenied;
      int r = medium_->Lock();
      if (r == kOk) r = Ready();
      if (r != kOk) return r;
    }
  }
  if (medium_->ReadOnly()) {
    // Only a lock no other share relies on is released here; with lockCount_ above 0 it belongs to
    // a writer still at work.
    if (lockCount_ == 0) medium_->Unlock();
    return RefuseWrite();
  }
  ++lockCount_;
  return kOk;
}

void Volume::EndChange() {
  if (lockCount_ > 0 && --lockCount_ == 0 && medium_->Locked()) medium_->Unlock();
}

std::int64_t Volume::FreeBytes() {
  if (Ready() != kOk) return -1;
  // Widened before multiplying, so the product is computed in 64 bits and -1 stays free to mean
  // not ready.
  return static_cast<std::int64_t>(mounted_->fat.FreeClusters()) * mounted_->geometry.clusterBytes;
}

std::int64_t Volume::Capacity() {
  if (Ready() != kOk) return -1;
  return static_cast<std::int64_t>(mounted_->geometry.clusters) * mounted_->geometry.clusterBytes;
}

std::uint32_t Volume::ClusterBytes() {
  return Ready() == kOk ? mounted_->geometry.clusterBytes : 0;
}
std::uint32_t Volume::Serial() { return Ready() == kOk ? mounted_->geometry.serial : 0; }

bool Volume::Describe(Facts& out) {
  if (Ready() != kOk) return false;
  const std::uint8_t* boot = medium_->BootSector();
  out = Facts{};
  out.bytes = medium_->Bytes();
  // Serial and label are filled in only under this signature; without it they keep the empty
  // defaults of Facts.
  out.extended = boot[38] == 0x29;
  if (out.extended) {
    out.serial = mounted_->geometry.serial;
    out.label.assign(reinterpret_cast<const char*>(boot + 43), 11);
    while (!out.label.empty() && (out.label.back() == ' ' || out.label.back() == 0))
      out.label.pop_back();
  }
  return true;
}

int Volume::EachBlock(const std::function<void(const void*, std::size_t)>& take) {
  if (int r = Ready(); r != kOk) return r;
  std::vector<std::uint8_t> block(64 * 1024);
  std::uint64_t total = medium_->Bytes();
  for (std::uint64_t at = 0; at < total;) {
    // The last block may be shorter: 1474560 bytes go out as 22 blocks of 65536 and one of 32768.
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), total - at));
    if (int r = medium_->Read(block.data(), n, static_cast<std::int64_t>(at)); r != kOk) return r;
    take(block.data(), n);
    at += n;
  }
  return kOk;
}

// --- Looking ---------------------------------------------------------------------

int Volume::Stat(const Path& path, Entry& out) {
  int r = Ready();
  if (r != kOk) return r;
  out = Entry{};
  // The root has no entry of its own to read, so one is made up with just the directory attribute.
  if (path.empty()) {
    out.attr = kDirectory;
    return kOk;
  }
  EntryLocation at;
  r = mounted_->dirs.Find(path, at);
  if (r != kOk) return r;
  const std::uint8_t* e = at.Entry();
  out = Entry{FromEntryName(e), Attr(e), EntryTime(e), Get(e, entry::kSize)};
  return kOk;
}

int Volume::List(const Path& dir, std::vector<Entry>& out) {
  out.clear();
  int r = Ready();
  if (r != kOk) return r;
  std::uint16_t cluster = 0;
  r = mounted_->dirs.Walk(dir, cluster);
  if (r != kOk) return r;
  Dir* d = nullptr;
  r = mounted_->dirs.Load(cluster, d);
  if (r != kOk) return r;
  for (int i = 0; i < d->Count(); ++i) {
    const std::uint8_t* e = d->Entry(i);
    // Tested before SkippedEntry, because the end marker stops the listing while a skipped entry
    // is only passed over.
    if (e[0] == entry::kEndMarker) break;
    if (SkippedEntry(e)) continue;
    out.push_back(Entry{FromEntryName(e), Attr(e), EntryTime(e), Get(e, entry::kSize)});
  }
  return kOk;
}

// Opening for writing takes no lock here: writer_ stays false, unlike in Create.
int Volume::Open(const Path& path, bool write, std::unique_ptr<Handle>& out) {
  int r = Ready();
  if (r != kOk) return r;
  EntryLocation at;
  r = mounted_->dirs.Find(path, at);
  if (r != kOk) return r;
  std::uint8_t attr = Attr(at.Entry());
  if (attr & (kDirectory | kVolumeId)) return kAccessDenied;
  if (write && (attr & kReadOnly)) return kAccessDenied;
  std::shared_ptr<Handle::Node> node;
  r = OpenNode(at, node);
  if (r != kOk) return r;
  // The constructor is private, so make_unique cannot be used. The handle keeps a bare pointer to
  // the volume, which must outlive it.
  out.reset(new Handle(this, std::move(node), write));
  return kOk;
}

// --- Changes -----------------------------------------------------------------------

bool Volume::Busy(const EntryLocation& at, std::uint8_t refused) {
  return (Attr(at.Entry()) & refused) != 0 ||
         files_->At(at.dirCluster, static_cast<std::uint32_t>(at.index)) != nullptr;
}

// Find decides the path: kOk empties the file, kFileNotFound makes an entry in the directory
// found, and any other error falls through to the common exit. On success EndChange is not called,
// because the new handle takes over the share of the lock through writer_.
int Volume::Create(const Path& path, std::uint8_t attr, std::unique_ptr<Handle>& out) {
  int r = BeginChange();
  if (r != kOk) return r;
  EntryLocation at;
  r = mounted_->dirs.Find(path, at);
  bool fresh = r == kFileNotFound;
  if (r == kOk) {
    r = Empty(at, attr);
  } else if (fresh) {
    r = NewEntry(at, path.back(), attr);
  }
  std::shared_ptr<Handle::Node> node;
  if (r == kOk) r = OpenNode(at, node);
  if (r != kOk) {
    EndChange();
    return r;
  }
  // The new entry exists only in memory so far; the mark makes sure it is written even if no data
  // ever are.
  if (fresh) node->entryDirty = true;
  out.reset(new Handle(this, std::move(node), true));
  out->writer_ = true;
  return kOk;
}

// An existing file emptied: the entry lets go of its chain before the FAT
// frees it.
int Volume::Empty(const EntryLocation& at, std::uint8_t attr) {
  // An open file is refused too, since its node still describes the chain that would be freed.
  if (Busy(at, kDirectory | kVolumeId | kReadOnly)) return kAccessDenied;
  std::uint8_t* e = at.Entry();
  // Read before the field is cleared, as Release needs the old chain's start.
  auto start = static_cast<std::uint16_t>(Get(e, entry::kStart));
  Put(e, entry::kAttr, attr & kKeptAttributes);
  PutEntryTime(e, NowPacked());
  Put(e, entry::kStart, 0);
  Put(e, entry::kSize, 0);
  int r = mounted_->dirs.WriteEntry(*at.dir, at.index);
  if (r == kOk) r = medium_->Sync();
  if (r == kOk) r = mounted_->fat.Release(start, 0);
  return r;
}

// A new file's entry: reserved here, on the medium with the close (after
// the data and the FAT).
int Volume::NewEntry(EntryLocation& at, const std::string& name, std::uint8_t attr) {
  // FreeSlot fills in at.index, which Find left at -1; at.Entry() is valid only after that.
  int r = mounted_->dirs.FreeSlot(*at.dir, at.index);
  if (r != kOk) return r;
  PutNewEntry(at.Entry(), NameOf(name), attr & kKeptAttributes, NowPacked(), 0);
  return kOk;
}

int Volume::Erase(const Path& path) {
  int r = BeginChange();
  if (r != kOk) return r;
  EntryLocation at;
  r = mounted_->dirs.Find(path, at);
  if (r == kOk && Busy(at, kDirectory | kVolumeId | kReadOnly)) r = kAccessDenied;
  if (r == kOk) {
    auto start = static_cast<std::uint16_t>(Get(at.Entry(), entry::kStart));
    std::vector<int> touched;
    // Changes the entries in memory and collects their indexes; the loop then writes them one by
    // one and stops at the first error. The chain is freed only after the deletions are synced, so
    // no entry on the medium points at free clusters.
    MarkDeleted(at.dir->bytes.data(), at.index, touched);
    for (int i : touched)
      if (r == kOk) r = mounted_->dirs.WriteEntry(*at.dir, i);
    if (r == kOk) r = medium_->Sync();
    if (r == kOk) r = mounted_->fat.Release(start, 0);
  }
  EndChange();
  return r;
}

int Volume::Rename(const Path& from, const Path& to) {
  int r = BeginChange();
  if (r != kOk) return r;
  EntryLocation src, dst;
  r = mounted_->dirs.Find(from, src);
  if (r == kOk) {
    // Both locations stay usable together, because each Dir is held by its own unique_ptr and
    // loading another does not move it. Only kFileNotFound leads to a move: it means that the
    // target's directory exists and the name is free.
    r = mounted_->dirs.Find(to, dst);
    if (r == kOk) {
      r = kAccessDenied;  // the target exists
    } else if (r == kFileNotFound) {
      r = MoveEntry(src, dst, to.back());
    }
  }
  EndChange();
  return r;
}

// Within one directory the entry is rewritten at its index and dst.index stays unused. Across
// directories the old entry is deleted and synced before the copy is written to the new slot.
int Volume::MoveEntry(const EntryLocation& src, EntryLocation& dst, const std::string& name) {
  bool across = src.dirCluster != dst.dirCluster;
  // A directory keeps its place: moving it would leave its ".." behind.
  if ((Attr(src.Entry()) & (kDirectory | kVolumeId)) && across) return kAccessDenied;
  // The new place is found before the old entry goes, so that a full
  // directory refuses the move and loses nothing.
  int r = across ? mounted_->dirs.FreeSlot(*dst.dir, dst.index) : kOk;
  if (r != kOk) return r;
  std::uint8_t moved[kEntryBytes];
  // Copied before MarkDeleted changes the original; attributes, stamp, start cluster and size move
  // along, and only the name is replaced.
  std::memcpy(moved, src.Entry(), kEntryBytes);
  EntryName n = NameOf(name);
  std::memcpy(moved, n.data(), n.size());
  // The old entry goes first: a kill in between loses a chain, never
  // leaves two entries on one.
  std::vector<int> touched;
  MarkDeleted(src.dir->bytes.data(), src.index, touched);
  if (!across) {
    // MarkDeleted puts the entry's own index last, so this leaves just its long-name parts; the
    // index goes back on the end once the renamed entry is in place.
    touched.pop_back();  // the entry itself is rewritten in place
    std::memcpy(src.Entry(), moved, kEntryBytes);
    touched.push_back(src.index);
  }
  for (int i : touched)
    if (r == kOk) r = mounted_->dirs.WriteEntry(*src.dir, i);
  if (!across) return r;
  if (r == kOk) r = medium_->Sync();
  if (r == kOk) {
    std::memcpy(dst.Entry(), moved, kEntryBytes);
    r = mounted_->dirs.WriteEntry(*dst.dir, dst.index);
  }
  // Open files are found by directory cluster and index, so the node must follow the entry to its
  // new place. A rename within the directory changes neither and has returned already.
  auto node = files_->At(src.dirCluster, static_cast<std::uint32_t>(src.index));
  if (r == kOk && node) files_->Move(node, dst.dirCluster, static_cast<std::uint32_t>(dst.index));
  return r;
}

int Volume::SetAttr(const Path& path, std::uint8_t attr) {
  int r = BeginChange();
  if (r != kOk) return r;
  EntryLocation at;
  r = path.empty() ? kAccessDenied : mounted_->dirs.Find(path, at);
  if (r == kOk) {
    std::uint8_t* e = at.Entry();
    // The directory and volume bits are accepted in a request only for an entry that is a
    // directory. The stored value takes those two from the entry itself: kHidden asked of a
    // directory gives kDirectory | kHidden.
    if ((attr & (kDirectory | kVolumeId)) && !(Attr(e) & kDirectory)) {
      r = kAccessDenied;
    } else {
      Put(e, entry::kAttr, (Attr(e) & (kDirectory | kVolumeId)) | (attr & kKeptAttributes));
      r = mounted_->dirs.WriteEntry(*at.dir, at.index);
      // An open file's node has its own copy of the attribute, which is brought up to date here.
      if (auto n = files_->At(at.dirCluster, static_cast<std::uint32_t>(at.index)))
        n->attr = Attr(e);
    }
  }
  EndChange();
  return r;
}

int Volume::MakeDir(const Path& path) {
  int r = BeginChange();
  if (r != kOk) return r;
  EntryLocation at;
  r = mounted_->dirs.Find(path, at);
  if (r == kOk) r = kAccessDenied;
  if (r == kFileNotFound) r = MakeDirAt(at, path.back());
  EndChange();
  return r;
}

// The new directory's cluster, then the FAT, then its entry.
int Volume::MakeDirAt(EntryLocation& at, const std::string& name) {
  int r = mounted_->dirs.FreeSlot(*at.dir, at.index);
  if (r != kOk) return r;
  std::vector<std::uint16_t> got;
  mounted_->fat.Allocate(1, 0, got);
  if (got.empty()) return kAccessDenied;
  std::uint32_t now = NowPacked();
  // Zero-filled, so the entry after "." and ".." is the end marker and the new directory reads as
  // empty.
  std::vector<std::uint8_t> cluster(mounted_->geometry.clusterBytes, 0);
  PutNewEntry(cluster.data(), kDot, kDirectory, now, got[0]);
  // The parent's first cluster, which is 0 when the parent is the root.
  PutNewEntry(cluster.data() + kEntryBytes, kDotDot, kDirectory, now, at.dirCluster);
  // The cluster was chosen from the FAT in memory, so the medium's FAT is compared first;
  // otherwise the write could hit a cluster another program has taken since.
  r = mounted_->fat.Unchanged();
  if (r == kOk)
    r = medium_->Write(cluster.data(), cluster.size(), mounted_->geometry.ClusterOffset(got[0]));
  if (r == kOk) r = medium_->Sync();
  if (r == kOk) r = mounted_->fat.Flush();
  if (r == kOk) r = medium_->Sync();
  if (r != kOk) return r;
  PutNewEntry(at.Entry(), NameOf(name), kDirectory, now, got[0]);
  return mounted_->dirs.WriteEntry(*at.dir, at.index);
}

}  // namespace dos::fat12
