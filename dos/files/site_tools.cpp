// The layer for the site tools (dos/site_tools.h): the file services' part,
// each call handed to the drive table, the FAT12 engine, the device rules,
// the printers' settings or the host log's text rules.

#include "dos/site_tools.h"

#include "dos/base/host_cause.h"
#include "dos/base/log.h"
#include "dos/base/words.h"
#include "dos/errors.h"
#include "dos/files/fat12/device.h"
#include "dos/files/fat12/fat12.h"
#include "dos/files/fat12/image_drive.h"
#include "dos/files/fat12/look_only.h"
#include "dos/files/paths.h"
#include "dos/printers/config.h"

namespace dos::site {

void SetLookOnly(bool on) { detail::SetLookOnly(on); }
const std::string& DriveMapFile() { return detail::MapFileInUse(); }
std::string DriveMapAbove(std::string* searched) { return detail::FindDriveMapAbove(searched); }
const std::string& HostLogFile() { return dos::HostLog(); }

// Call this before an operation whose cause matters; otherwise LastCause may still return one
// recorded by an earlier operation.
void ForgetCause() { dos::ClearHostCause(); }

std::optional<Cause> LastCause() {
  const dos::HostCause* c = dos::LastHostCause();
  if (c == nullptr) return std::nullopt;
  return Cause{c->operation, c->reason, dos::HostCauseText(*c)};
}

// --- Drives --------------------------------------------------------------------

std::optional<DriveLine> DriveLineOf(int drive) {
  const detail::Drive* d = detail::DriveAt(drive);
  if (d == nullptr) return std::nullopt;
  // For an entry "disks/a.img" format=1440, with the path in its quotes, the closing quote is at
  // index 12. The path is then the 11 characters between the quotes, and the options are the rest,
  // leading blank included.
  std::string entry = d->MapEntry();  // "\"PATH\" [options]"
  DriveLine line;
  std::size_t close = entry.find('"', 1);
  line.path = entry.substr(1, close - 1);
  line.options = entry.substr(close + 1);
  std::size_t f = line.options.find("format=");
  // The 7 skips "format=" itself. stoi stops at the first character that is no digit, so further
  // options may follow the number, but it throws when no number follows at once.
  if (f != std::string::npos) line.formatKb = std::stoi(line.options.substr(f + 7));
  // Only an image drive has its kind set here: a device when it is bound to one, else an image
  // file. Any other drive keeps the default kind of DriveLine.
  if (const auto* image = dynamic_cast<const detail::ImageDrive*>(d); image != nullptr)
    line.kind = image->Device() != nullptr ? DriveKind::kDevice : DriveKind::kImage;
  return line;
}

int LookAtDrive(int drive) {
  detail::Drive* d = detail::DriveAt(drive);
  return d == nullptr ? kInvalidDrive : d->CheckMedium();
}

std::int64_t DriveCapacity(int drive) {
  detail::Drive* d = detail::DriveAt(drive);
  return d == nullptr ? -1 : d->Capacity();
}

std::optional<DeviceDiskette> DeviceDisketteIn(int drive) {
  // The cast of a null pointer is null, so an unmapped drive, a drive of another type and an image
  // drive without a device all end in nullopt.
  const auto* image = dynamic_cast<const detail::ImageDrive*>(detail::DriveAt(drive));
  const fat12::DeviceMedium* medium = image != nullptr ? image->Device() : nullptr;
  if (medium == nullptr) return std::nullopt;
  return DeviceDiskette{medium->ReadOnly(), medium->FormatSeen(), medium->Bytes()};
}

// --- Diskette formats ----------------------------------------------------------

bool IsDisketteSize(std::int64_t bytes) { return detail::IsDisketteSize(bytes); }

// Computes what an empty diskette of the format can hold, without needing one; -1 for an unknown
// size. The standard 1440 KB format has 2880 sectors: less 1 boot sector, 2 x 9 FAT sectors and 14
// root sectors, 2847 remain, which makes 1457664 bytes.
std::int64_t EmptyDisketteBytes(int kilobytes) {
  const fat12::Format* f = fat12::FindFormat(kilobytes);
  if (f == nullptr) return -1;
  // A directory entry takes 32 bytes and a sector 512, so 224 root entries fill 14 sectors.
  int rootSectors = f->rootEntries * 32 / 512;
  int data = f->totalSectors - 1 - 2 * f->sectorsPerFat - rootSectors;
  // Dividing before multiplying drops sectors that do not fill a whole cluster, since no file
  // could use them.
  return static_cast<std::int64_t>(data / f->sectorsPerCluster) * f->sectorsPerCluster * 512;
}

// --- A diskette drive's device -------------------------------------------------

RawDiskette::RawDiskette() : device_(std::make_unique<detail::DisketteDevice>()) {}
RawDiskette::~RawDiskette() = default;

int RawDiskette::Open(const std::string& path, bool fixed, std::string_view fixedWord) {
  return device_->Open(path, fixed, "", fixedWord);
}
int RawDiskette::Fd() const { return device_->Fd(); }
bool RawDiskette::ReadOnly() const { return device_->ReadOnly(); }
std::int64_t RawDiskette::Size() const { return device_->Size(); }
int RawDiskette::ReadAt(void* buf, std::size_t n, std::int64_t offset) const {
  return device_->ReadAt(buf, n, offset);
}
// Being const covers only the pointer held here, not the medium: this call does change the
// diskette.
int RawDiskette::WriteAt(const void* buf, std::size_t n, std::int64_t offset) const {
  return device_->WriteAt(buf, n, offset);
}
int RawDiskette::Sync() const { return device_->Sync(); }
void RawDiskette::DropCache() const { device_->DropCache(); }

// --- Reading a diskette --------------------------------------------------------

DisketteReader::DisketteReader(std::unique_ptr<fat12::Volume> volume)
    : volume_(std::move(volume)) {}
DisketteReader::~DisketteReader() = default;

// Opening reports no error of its own. A missing or unsound image shows in the code that Ready,
// List or Read returns.
std::unique_ptr<DisketteReader> DisketteReader::OnImage(const std::string& path) {
  return std::unique_ptr<DisketteReader>(new DisketteReader(std::make_unique<fat12::Volume>(path)));
}

std::unique_ptr<DisketteReader> DisketteReader::OnDevice(const std::string& path,
                                                         const std::string& who) {
  // No format: a blank diskette is never formatted. Fixed: any block device
  // of a diskette's size, a loop device included, which reading cannot harm.
  return std::unique_ptr<DisketteReader>(new DisketteReader(std::make_unique<fat12::Volume>(
      std::make_unique<fat12::DeviceMedium>(path, true, nullptr, who))));
}

int DisketteReader::Ready() { return volume_->Ready(); }

// Entries are appended to out, which is not emptied first, so a caller that reuses the vector must
// clear it. When the volume reports an error, out stays as it was.
int DisketteReader::List(const DiskettePath& dir, std::vector<DisketteEntry>& out) {
  std::vector<fat12::Entry> entries;
  if (int rc = volume_->List(dir, entries); rc != 0) return rc;
  for (const fat12::Entry& e : entries) out.push_back({e.name, e.attr, e.time, e.size});
  return 0;
}

// Hands the file to take in order, in pieces of at most 32768 bytes. The same buffer serves every
// piece, so take must copy whatever it wants to keep. An empty file gives 0 without a call to
// take.
int DisketteReader::Read(const DiskettePath& file,
                         const std::function<void(const void*, std::size_t)>& take) {
  std::unique_ptr<fat12::Handle> f;
  if (int rc = volume_->Open(file, false, f); rc != 0) return rc;
  std::vector<char> buf(1 << 15);
  for (;;) {
    std::uint32_t got = 0;
    // An error part way returns after earlier pieces have already gone to take, so the caller must
    // discard them on a nonzero code. The handle closes itself when f is destroyed.
    if (int rc = f->Read(buf.data(), static_cast<std::uint32_t>(buf.size()), got); rc != 0)
      return rc;
    // Only a read of zero bytes ends the loop; a short piece is passed on and followed by another
    // read.
    if (got == 0) break;
    take(buf.data(), got);
  }
  (void)f->Close();  // opened for reading: nothing to lose
  return 0;
}

// --- Printers ------------------------------------------------------------------

PrinterSettings PrinterSettingsOf(int number) {
  const detail::PrinterConfig& p = detail::PrinterAt(number);
  PrinterSettings s;
  // Kinds are matched by name, so the two enumerations need not agree in their numeric values.
  // There is no default case: a new printer kind needs a case here, or s.kind keeps its initial
  // value.
  switch (p.kind) {
    case detail::PrinterKind::kNone:
      s.kind = PrinterKind::kNone;
      break;
    case detail::PrinterKind::kFile:
      s.kind = PrinterKind::kFile;
      break;
    case detail::PrinterKind::kDirectory:
      s.kind = PrinterKind::kDirectory;
      break;
    case detail::PrinterKind::kDevice:
      s.kind = PrinterKind::kDevice;
      break;
    case detail::PrinterKind::kCommand:
      s.kind = PrinterKind::kCommand;
      break;
    case detail::PrinterKind::kPdf:
      s.kind = PrinterKind::kPdf;
      break;
    case detail::PrinterKind::kSocket:
      s.kind = PrinterKind::kSocket;
      break;
  }
  s.target = p.target;
  s.renderer = p.renderer;
  s.site = p.site;
  s.handOver = p.hand_over;
  return s;
}

// Gives the first word of a command line split at blanks and tabs: "lpr -o raw" gives "lpr". A
// line that cannot be split, or that holds no words, gives "".
std::string CommandProgram(std::string_view commandLine) {
  std::vector<detail::Word> words;
  if (!detail::SplitWords(commandLine, " \t", false, words) || words.empty()) return "";
  return words[0].text;
}

// --- Text ----------------------------------------------------------------------

std::string OneLine(std::string_view text, std::size_t max) { return dos::OneLine(text, max); }
// The dos:: in front is needed: inside this namespace the bare name would find this function
// itself and recurse without end.
std::size_t Utf8LineIn(std::string_view text) { return dos::Utf8LineIn(text); }
std::size_t NonUtf8LineIn(std::string_view text, char comment) {
  return dos::NonUtf8LineIn(text, comment);
}

}  // namespace dos::site
