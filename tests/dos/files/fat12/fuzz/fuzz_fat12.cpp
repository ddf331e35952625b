// The FAT12 engine under libFuzzer: a sound diskette, damaged by the input's
// first bytes, then the engine's operations the rest of the input asks for
// (create, write, seek, read, truncate, erase, rename, make directory,
// attributes, filling the disk). What must hold on every input:
// - a medium the engine refuses is never written;
// - a medium it takes stays one it takes, after any operations;
// - a file the operations did not name (nor a directory above it) reads
//   byte for byte as before.
// The medium is held in memory, so that a run costs no host file.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dos/errors.h"
#include "dos/files/fat12/fat12.h"
#include "dos/files/fat12/medium.h"

namespace {

using dos::fat12::Entry;
using dos::fat12::Handle;
using dos::fat12::Medium;
using dos::fat12::Path;
using dos::fat12::Volume;

[[noreturn]] void Fault(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "fuzz_fat12: %s %s\n", what, detail.c_str());
  std::abort();
}

// A diskette in memory; it never changes behind the engine's back.
class MemoryMedium final : public Medium {
 public:
  explicit MemoryMedium(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  [[nodiscard]] int Open() override {
    if (bytes_.size() < sizeof boot_) return dos::kDeviceGeneralFailure;
    std::memcpy(boot_, bytes_.data(), sizeof boot_);
    return dos::kOk;
  }
  void Close() override { locked_ = false; }
  bool ReadOnly() const override { return false; }
  const std::string& ReadOnlyReason() const override { return name_; }
  std::uint64_t Bytes() const override { return bytes_.size(); }
  const std::uint8_t* BootSector() const override { return boot_; }
  [[nodiscard]] ChangeLine Look(bool) override { return ChangeLine::kSame; }
  [[nodiscard]] int Lock() override {
    locked_ = true;
    return dos::kOk;
  }
  void Unlock() override { locked_ = false; }
  bool Locked() const override { return locked_; }
  [[nodiscard]] int Read(void* buf, std::size_t n, std::int64_t off) override {
    if (off < 0 || static_cast<std::uint64_t>(off) + n > bytes_.size())
      return dos::kDeviceGeneralFailure;
    std::memcpy(buf, bytes_.data() + off, n);
    return dos::kOk;
  }
  [[nodiscard]] int Write(const void* buf, std::size_t n, std::int64_t off) override {
    ++writes;
    if (off < 0 || static_cast<std::uint64_t>(off) + n > bytes_.size())
      Fault("write past the medium's end");
    std::memcpy(bytes_.data() + off, buf, n);
    return dos::kOk;
  }
  [[nodiscard]] int Sync() override { return dos::kOk; }
  const std::string& HostPath() const override { return name_; }

  long writes = 0;

 private:
  std::vector<std::uint8_t>& bytes_;
  std::uint8_t boot_[512] = {};
  bool locked_ = false;
  std::string name_ = "memory";
};

// The input, read a byte at a time; 0 past its end.
struct Input {
  const std::uint8_t* data;
  std::size_t size, at = 0;
  bool More() const { return at < size; }
  std::uint32_t Byte() { return at < size ? data[at++] : 0; }
  std::uint32_t Word() { return Byte() | Byte() << 8; }
};

// A sound diskette of the given size with files in the root and two
// directory levels, made once by the engine itself.
std::vector<std::uint8_t> MakeBase(int kilobytes) {
  char path[] = "/tmp/fuzz-fat12-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) Fault("no temporary file");
  close(fd);
  unlink(path);
  if (dos::fat12::FormatImage(path, *dos::fat12::FindFormat(kilobytes)) != 0) Fault("format");
  {
    Volume v(path);
    auto put = [&](const Path& p, std::size_t n, char fill) {
      std::unique_ptr<Handle> f;
      std::string data(n, fill);
      std::uint32_t w = 0;
      if (v.Create(p, dos::kArchive, f) != 0 ||
          f->Write(data.data(), static_cast<std::uint32_t>(n), w) != 0 || f->Close() != 0)
        Fault("base file");
    };
    put({"ONE.DAT"}, 1500, '1');
    put({"EMPTY"}, 0, 'e');
    if (v.MakeDir({"SUB"}) != 0 || v.MakeDir({"SUB", "DEEP"}) != 0) Fault("base directory");
    put({"SUB", "IN.DAT"}, 3000, 'i');
    put({"TWO.TXT"}, 100, '2');
    put({"SUB", "DEEP", "X"}, 10, 'x');
    for (int i = 0; i < 20; ++i) put({"SUB", "F" + std::to_string(i)}, 40, 'f');
    if (v.SetAttr({"TWO.TXT"}, dos::kReadOnly) != 0) Fault("base attribute");
  }
  FILE* in = std::fopen(path, "rb");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kilobytes) * 1024);
  if (in == nullptr || std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size())
    Fault("base read");
  std::fclose(in);
  unlink(path);
  return bytes;
}

std::string Joined(const Path& p) {
  std::string s;
  for (const std::string& c : p) s += "\\" + c;
  return s;
}

// Every file the engine lists and opens, with its bytes, below dir.
void Snapshot(Volume& v, const Path& dir, int depth, std::map<Path, std::string>& out) {
  std::vector<Entry> list;
  if (depth > 6 || v.List(dir, list) != 0) return;
  for (const Entry& e : list) {
    Path p = dir;
    p.push_back(e.name);
    if (e.attr & dos::kDirectory) {
      Snapshot(v, p, depth + 1, out);
      continue;
    }
    std::unique_ptr<Handle> f;
    if (v.Open(p, false, f) != 0) continue;  // a name no path reaches
    std::string data;
    char buf[4096];
    std::uint32_t got = 0;
    do {
      if (f->Read(buf, sizeof buf, got) != 0) Fault("read of a listed file", Joined(p));
      data.append(buf, got);
    } while (got > 0);
    out.emplace(p, std::move(data));
  }
}

class Run {
 public:
  Run(Volume& v, Input& in, const std::map<Path, std::string>& files) : v_(v), in_(in) {
    for (const auto& [p, d] : files) known_.push_back(p);
  }

  void Step() {
    switch (in_.Byte() % 14) {
      case 0:
        Create();
        break;
      case 1:
        Open();
        break;
      case 2:
        Write(in_.Word() % 20000);
        break;
      case 3:
        Seek();
        break;
      case 4:
        Read();
        break;
      case 5:
        AnyHandle().reset();
        break;
      case 6:
        Erase();
        break;
      case 7:
        Rename();
        break;
      case 8:
        MakeDir();
        break;
      case 9:
        Fill();
        break;
      case 10:
        Truncate();
        break;
      case 11:
        SetAttr();
        break;
      case 12:
        List();
        break;
      case 13:
        Close();
        break;
    }
  }

  // Whether no operation named the file or a directory above it.
  bool Untouched(const Path& file) const {
    for (const Path& t : touched_)
      if (t.size() <= file.size() && std::equal(t.begin(), t.end(), file.begin())) return false;
    return true;
  }

  void CloseAll() {
    for (auto& h : handles_) h.reset();
  }

 private:
  std::unique_ptr<Handle>& AnyHandle() { return handles_[in_.Byte() % 4]; }

  // A path: one the image holds, or one made of a few names.
  Path Name() {
    std::uint32_t b = in_.Byte();
    if (b < 100 && !known_.empty()) return known_[b % known_.size()];
    static const char* const kDirs[] = {"SUB", "SUB\\DEEP", "NEW", "ONE.DAT"};
    static const char* const kNames[] = {"A",      "B.TXT", "ONE.DAT", "EMPTY",
                                         "IN.DAT", "X",     "NEW",     "Z.Z",
                                         "F1",     "SUB",   "A B.C",   "LONGNAME.EXT"};
    Path p;
    std::uint32_t d = in_.Byte() % 5;
    if (d == 1 || d == 2) p.push_back("SUB");
    if (d == 2) p.push_back("DEEP");
    if (d == 3) p.push_back(kDirs[2]);
    if (d == 4) p.push_back(kDirs[3]);
    p.push_back(kNames[in_.Byte() % (sizeof kNames / sizeof *kNames)]);
    return p;
  }
  Path Touch() {
    Path p = Name();
    touched_.push_back(p);
    return p;
  }

  // Random operations fail at will, and only a crash or a broken invariant
  // counts: their codes are dropped.
  void Create() {
    Path p = Touch();
    (void)v_.Create(p, static_cast<std::uint8_t>(in_.Byte() & 0x27), AnyHandle());
  }
  void Open() {
    bool write = in_.Byte() & 1;
    Path p = write ? Touch() : Name();
    (void)v_.Open(p, write, AnyHandle());
  }
  void Write(std::uint32_t n) {
    auto& h = AnyHandle();
    if (!h) return;
    std::string data(n, static_cast<char>(in_.Byte()));
    std::uint32_t w = 0;
    int rc = h->Write(data.data(), n, w);
    if (w > n || (rc != 0 && w != 0)) Fault("write count");
  }
  void Seek() {
    auto& h = AnyHandle();
    if (!h) return;
    std::uint32_t b = in_.Byte();
    (void)h->Seek(b & 0x80 ? in_.Word() * 37u : (b & 0x40 ? 0xFFFFFFF0u + (b & 15) : in_.Word()));
  }
  void Read() {
    auto& h = AnyHandle();
    if (!h) return;
    std::vector<char> buf(in_.Word() % 9000);
    std::uint32_t got = 0;
    if (h->Read(buf.data(), static_cast<std::uint32_t>(buf.size()), got) == 0 && got > buf.size())
      Fault("read count");
  }
  void Close() {
    auto& h = AnyHandle();
    if (h) (void)h->Close();
  }
  void Erase() { (void)v_.Erase(Touch()); }
  void Rename() {
    Path from = Touch();
    (void)v_.Rename(from, Touch());
  }
  void MakeDir() { (void)v_.MakeDir(Touch()); }
  void SetAttr() {
    Path p = Touch();
    (void)v_.SetAttr(p, static_cast<std::uint8_t>(in_.Byte()));
  }
  void Truncate() {
    auto& h = AnyHandle();
    if (h) (void)h->Truncate();
  }
  void List() {
    std::vector<Entry> list;
    Path p = Name();
    p.pop_back();
    (void)v_.List(p, list);
  }
  // A file that takes all the disk has.
  void Fill() {
    auto& h = AnyHandle();
    if (v_.Create(Touch(), dos::kArchive, h) != 0) return;
    std::string chunk(65536, 'F');
    for (int i = 0; i < 30; ++i) {
      std::uint32_t w = 0;
      if (h->Write(chunk.data(), static_cast<std::uint32_t>(chunk.size()), w) != 0) return;
      if (w < chunk.size()) break;
    }
    if (v_.FreeBytes() != 0) Fault("a full disk with room");
  }

  Volume& v_;
  Input& in_;
  std::vector<Path> known_, touched_;
  std::unique_ptr<Handle> handles_[4];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::uint8_t> bases[] = {MakeBase(360), MakeBase(720)};
  Input in{data, size};
  std::vector<std::uint8_t> bytes = bases[in.Byte() & 1];
  // Damage: up to 16 bytes changed in the first 64 KB (boot sector, FATs,
  // root, the first directories and files).
  for (std::uint32_t n = in.Byte() % 17; n > 0; --n) {
    std::uint32_t at = in.Word() % bytes.size();
    bytes[at] = static_cast<std::uint8_t>(in.Byte());
  }
  const std::vector<std::uint8_t> damaged = bytes;

  auto medium = std::make_unique<MemoryMedium>(bytes);
  MemoryMedium* m = medium.get();
  Volume v(std::move(medium));
  bool sound = v.Ready() == 0;
  std::map<Path, std::string> before;
  if (sound) Snapshot(v, {}, 0, before);
  Run run(v, in, before);
  for (int ops = 0; ops < 48 && in.More(); ++ops) run.Step();
  run.CloseAll();

  if (!sound) {
    if (m->writes != 0 || bytes != damaged) Fault("a refused medium was written");
    return 0;
  }
  Volume again(std::make_unique<MemoryMedium>(bytes));
  if (again.Ready() != 0) Fault("a sound medium no longer mounts");
  for (const auto& [p, d] : before) {
    if (!run.Untouched(p)) continue;
    std::unique_ptr<Handle> f;
    if (again.Open(p, false, f) != 0) Fault("an untouched file is gone", Joined(p));
    std::string got;
    char buf[4096];
    std::uint32_t n = 0;
    do {
      if (f->Read(buf, sizeof buf, n) != 0) Fault("an untouched file does not read", Joined(p));
      got.append(buf, n);
    } while (n > 0);
    if (got != d) Fault("an untouched file changed", Joined(p));
  }
  return 0;
}
