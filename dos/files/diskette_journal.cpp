// What the delivery journal learns of the diskette drives.

#include "dos/files/diskette_journal.h"

#include <sys/stat.h>

#include <cstdio>
#include <unordered_map>

#include "dos/base/names.h"
#include "dos/errors.h"

namespace dos::detail {
namespace {

// A drive's medium as the journal last noted it.
struct Noted {
  bool noted = false;
  MediumFacts facts;
  bool written = false;  // changed since its hash was taken
  bool outside = false;  // a child ran since: it may have changed it
  bool hashed = false;
  std::string sha256;
  std::int64_t size = -1;
  // The medium can have changed only while the program let go of it (a
  // wait for the operator, a child): only then is it looked at again.
  bool stale = true;
};
Noted noted[27];

// Reads of host files: a copy's source is the one read last, after its
// target was opened.
unsigned long reads = 0;
unsigned long lastSourceId = 0;
unsigned long sourceIds = 0;
HostSource lastSource;

// Where a host file this program wrote came from, by the file's identity
// (which a rename keeps): the source's own origin, for as long as the file
// is as it was written (a child may have written over it since).
struct Origin {
  std::string source;
  struct timespec mtime;
  off_t size;
};
struct Identity {
  dev_t dev;
  ino_t ino;
  bool operator==(const Identity& o) const { return dev == o.dev && ino == o.ino; }
};
struct IdentityHash {
  std::size_t operator()(const Identity& i) const {
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(i.ino) * 31 + i.dev);
  }
};
std::unordered_map<Identity, Origin, IdentityHash> origins;

const std::string& OriginOf(const HostSource& s) {
  if (!s.looked) return s.path;
  auto it = origins.find(Identity{s.st.st_dev, s.st.st_ino});
  if (it == origins.end()) return s.path;
  const Origin& o = it->second;
  if (o.size != s.st.st_size || o.mtime.tv_sec != s.st.st_mtim.tv_sec ||
      o.mtime.tv_nsec != s.st.st_mtim.tv_nsec)
    return s.path;
  return o.source;
}

std::string DriveName(int number) {
  return std::string(1, static_cast<char>('A' + number - 1)) + ":";
}

bool SameMedium(const MediumFacts& a, const MediumFacts& b) {
  return std::string_view(a.kind) == b.kind && a.path == b.path && a.inode == b.inode &&
         a.dev == b.dev && a.mediaCount == b.mediaCount && a.hasSerial == b.hasSerial &&
         a.serial == b.serial && a.label == b.label;
}

Json OrNull(std::int64_t v) { return v < 0 ? Json(nullptr) : Json(v); }

void MediumEnd(int number) {
  Noted& n = noted[number];
  bool bytes = std::string_view(n.facts.kind) != "directory";
  JournalEvent("medium_end", {{"drive", DriveName(number)},
                              {"kind", n.facts.kind},
                              {"size", bytes && n.hashed ? Json(n.size) : Json(nullptr)},
                              {"sha256", bytes && n.hashed ? Json(n.sha256) : Json(nullptr)}});
  n = Noted{};
}

// The hash of the whole medium as it is now, kept for its medium_end; not
// when another medium is in the drive by now (the one noted keeps the hash
// it was left with).
void TakeHash(int number) {
  Noted& n = noted[number];
  Drive* d = DriveAt(number);
  MediumFacts now;
  if (d == nullptr || !d->Diskette(now) || !SameMedium(now, n.facts)) {
    if (n.written) n.hashed = false;  // what it was left with is not known
    return;
  }
  Digests digests;
  std::int64_t size = 0;
  int rc = d->EachMediumBlock([&](const void* data, std::size_t len) {
    digests.Add(data, len);
    size += static_cast<std::int64_t>(len);
  });
  n.written = n.outside = false;
  n.hashed = rc == kOk;
  if (!n.hashed) return;
  std::string sha1;
  digests.Finish(n.sha256, sha1);
  n.size = size;
}

// Notes the medium in a drive before an event on it: false when the drive
// holds no diskettes.
bool MediumSeen(int number, Drive& d) {
  Noted& n = noted[number];
  if (n.noted && !n.stale) return true;
  MediumFacts now;
  if (!d.Diskette(now)) return false;
  n.stale = false;
  if (n.noted && SameMedium(n.facts, now)) return true;
  if (n.noted) MediumEnd(number);
  char serial[16];
  std::snprintf(serial, sizeof serial, "%04X-%04X", now.serial >> 16, now.serial & 0xFFFF);
  JournalEvent("medium", {{"drive", DriveName(number)},
                          {"kind", now.kind},
                          {"format", now.kilobytes > 0 ? Json(now.kilobytes) : Json(nullptr)},
                          {"path", Host(now.path)},
                          {"inode", OrNull(now.inode)},
                          {"dev", OrNull(now.dev)},
                          {"media_count", OrNull(now.mediaCount)},
                          {"serial", now.hasSerial ? Json(serial) : Json(nullptr)},
                          {"label", now.hasSerial ? Json(Dos(now.label)) : Json(nullptr)}});
  n.noted = true;
  n.stale = false;
  n.facts = now;
  return true;
}

// The directory (below the root, upper case) and the leaf a path names.
bool Place(const Target& t, std::vector<std::string>& dir, std::string& leaf) {
  if (t.path.parts.empty()) return false;
  dir.clear();
  if (!t.path.absolute) {
    std::string cwd = t.on->CurrentDir();
    std::size_t from = 0;
    while (from < cwd.size()) {
      std::size_t to = cwd.find('\\', from);
      if (to == std::string::npos) to = cwd.size();
      if (to > from) dir.push_back(cwd.substr(from, to - from));
      from = to + 1;
    }
  }
  for (std::size_t k = 0; k + 1 < t.path.parts.size(); ++k) {
    std::string_view c = t.path.parts[k];
    if (c == ".") continue;
    if (c == "..") {
      if (!dir.empty()) dir.pop_back();
      continue;
    }
    dir.push_back(UpperDos(c));
  }
  leaf = UpperDos(t.path.parts.back());
  return leaf != "." && leaf != "..";
}

std::string DirText(const std::vector<std::string>& dir) {
  std::string s;
  for (const std::string& c : dir) s += "\\" + c;
  return s.empty() ? "\\" : s;
}

DosPath PathOf(const std::vector<std::string>& dir, const std::string* leaf) {
  DosPath p;
  p.absolute = true;
  for (const std::string& c : dir) p.parts.push_back(c);
  if (leaf != nullptr) p.parts.push_back(*leaf);
  return p;
}

}  // namespace

std::unique_ptr<DisketteWrite> DisketteWrite::Begin(const Target& t, bool created) {
  if (!Journalling() || t.on == nullptr || t.printer != 0) return nullptr;
  std::unique_ptr<DisketteWrite> w(new DisketteWrite);
  w->readsAtOpen_ = reads;
  // A file opened for writing has a name of its own (never "." or ".."):
  // where it lies matters on a diskette only.
  if (!MediumSeen(t.drive, *t.on)) {
    w->hostMode_ = true;  // no diskette: only its source is remembered
    return w;
  }
  if (!Place(t, w->dirParts_, w->leaf_)) return nullptr;
  w->digests_ = std::make_unique<BackgroundDigests>();
  w->drive_ = t.drive;
  w->on_ = t.on;
  w->dir_ = DirText(w->dirParts_);
  w->changed_ = created;
  w->ordered_ = created;
  return w;
}

void DisketteWrite::Wrote(const void* data, std::size_t n) {
  if (n == 0) return;
  changed_ = true;
  if (ordered_ && !hostMode_) digests_->Add(data, n);
  Counted(n);
}

void DisketteWrite::Wrote(std::unique_ptr<char[]>& block, std::size_t n, std::size_t size) {
  if (n == 0 || !ordered_ || hostMode_) {
    Wrote(block.get(), n);
    return;
  }
  changed_ = true;
  digests_->Adopt(std::move(block), n, size);
  Counted(n);
}

void DisketteWrite::Counted(std::size_t n) {
  bytes_ += n;
  if (reads != readsAtOpen_ && sourceRead_ != lastSourceId) {
    source_ = lastSource;
    sourceRead_ = lastSourceId;
  }
}

void DisketteWrite::Closing(DriveOpenFile& f) {
  if (hostMode_ && changed_) looked_ = f.HostLook(look_);
}

void DisketteWrite::Closed() {
  if (!changed_ || !Journalling()) return;
  if (hostMode_) {
    if (!looked_) return;
    Identity id{look_.st_dev, look_.st_ino};
    if (sourceRead_ != 0 && !source_.path.empty())
      origins[id] = Origin{OriginOf(source_), look_.st_mtim, look_.st_size};
    else origins.erase(id);
    return;
  }
  // The entry as the close left it on the medium.
  FoundEntry e;
  if (on_->Entry(PathOf(dirParts_, &leaf_), e) != kOk) return;
  if (!ordered_ || static_cast<std::uint64_t>(e.size) != bytes_) {
    digests_->Reset();
    std::unique_ptr<DriveOpenFile> f;
    if (on_->Open(PathOf(dirParts_, &leaf_), OpenMode::kRead, kAccessDenied, f) != kOk) return;
    std::vector<char> buf(64 * 1024);
    std::size_t got = 0;
    while (f->Read(buf.data(), buf.size(), got) == kOk && got > 0) digests_->Add(buf.data(), got);
    f->Close();
  }
  // The helper thread hashes, makes and writes it while the program goes on.
  std::string source = source_.path.empty() ? std::string() : OriginOf(source_);
  digests_->Journal("file", [drive = drive_, dir = dir_, e, source] {
    return Json{{"drive", DriveName(drive)},
                {"dir", Dos(dir)},
                {"name", Dos(e.name)},
                {"attr", e.attr},
                {"size", e.size},
                {"date", e.time >> 16},
                {"time", e.time & 0xFFFF},
                {"sha256", nullptr},
                {"sha1", nullptr},
                {"source", source.empty() ? Json(nullptr) : Json(Host(source))}};
  });
  noted[drive_].written = true;
}

unsigned long SourceOpened() { return Journalling() ? ++sourceIds : 0; }

void ReadFrom(unsigned long source, DriveOpenFile& f) {
  if (source == 0) return;
  ++reads;
  if (source == lastSourceId) return;
  lastSource.path = f.HostPath();
  lastSource.looked = f.HostLook(lastSource.st);
  lastSourceId = source;
}

void JournalErase(const Target& t) {
  if (!Journalling() || t.on == nullptr) return;
  std::vector<std::string> dir;
  std::string leaf;
  // Erased, so a name of its own: where it lay matters on a diskette only.
  if (!MediumSeen(t.drive, *t.on) || !Place(t, dir, leaf)) return;
  JournalEvent("erase",
               {{"drive", DriveName(t.drive)}, {"dir", Dos(DirText(dir))}, {"name", Dos(leaf)}});
  noted[t.drive].written = true;
}

void JournalLetGo(int number) {
  // A wait for the operator: whatever the helper holds is in the journal
  // before it.
  DrainJournal();
  if (number >= 1 && number <= 26) noted[number].stale = true;
  if (number >= 1 && number <= 26 && noted[number].noted &&
      (noted[number].written || noted[number].outside) && Journalling())
    TakeHash(number);
}

void JournalOutsideChange() {
  for (Noted& n : noted)
    if (n.noted) n.outside = n.stale = true;
}

void JournalMediaEnd() {
  for (int number = 1; number <= 26; ++number) {
    if (!noted[number].noted || !Journalling()) continue;
    if (noted[number].written || noted[number].outside || !noted[number].hashed) TakeHash(number);
    MediumEnd(number);
  }
}

}  // namespace dos::detail
