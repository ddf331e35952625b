// The layer for the site tools (zorva-check-site, zorva-write-diskette,
// zorva-ledger): what they need to know of a site as the programs meet it,
// without reaching inside the layer. The programs have no use for it.
//
// The drive map is read with drives.h (ReadDriveMap); this header tells
// what the map made of each drive and printer, looks at a drive's medium,
// knows the diskette formats and the rules a diskette drive's device is
// taken by, reads a diskette with the layer's own FAT12 engine, and probes
// the terminal as the console does at its start. Failures are DOS error
// codes (errors.h) with the host's side noted as a cause (LastCause).
//
// Only declarations: the terminal probe is the console's (console/), the
// rest the file services' (files/site_tools.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos::detail {
class DisketteDevice;
}
namespace dos::fat12 {
class Volume;
}

namespace dos::site {

// --- Looking only --------------------------------------------------------------
// From SetLookOnly(true) on every diskette, on an image or a device, is
// opened for reading only and taken as a program takes it, but nothing is
// ever formatted, made or written: a blank diskette that format= would
// format is seen as formatted, in memory only, and a missing image stays
// missing. The site check sets it before it reads the drive map.
void SetLookOnly(bool on);

// The drive map in use and the host log it names ("" for none).
const std::string& DriveMapFile();
const std::string& HostLogFile();
// The drive map the programs find without DOSDRIVES: dosdrives.conf in the
// current directory or the nearest one above; "" when there is none, with the
// directories looked at in searched.
std::string DriveMapAbove(std::string* searched = nullptr);

// --- The host's side of a failure --------------------------------------------
struct Cause {
  std::string operation;  // "open drive A: /dev/sdc", "read" ...
  std::string reason;     // strerror, or the medium's own fault
  std::string text;       // the whole as the programs report it, one line
};
// Forgets the last cause noted.
void ForgetCause();
// The last cause noted since ForgetCause, if any.
std::optional<Cause> LastCause();

// --- Drives --------------------------------------------------------------------
enum class DriveKind {
  kDirectory,  // a host directory (capacity= for a diskette kept in one)
  kImage,      // a FAT12 diskette image file
  kDevice,     // a real diskette drive's block device
};

// A mapped drive as its line in the map gives it.
struct DriveLine {
  DriveKind kind = DriveKind::kDirectory;
  std::string path;     // the host directory, image file or device, absolute
  std::string options;  // after the path as the map has them: " capacity=N", " format=KB",
                        // " device fixed format=KB"; "" for none
  int formatKb = 0;     // format=, 0 for none
};
// The line of drive (1 = A); nullopt for an unmapped drive.
std::optional<DriveLine> DriveLineOf(int drive);

// Looks at the medium in a drive as a program's first operation on it
// does (taking a changed image or diskette again): 0, or the DOS error
// every operation gives now (152 no diskette, 162 a bad one, ...), with its
// cause noted.
[[nodiscard]] int LookAtDrive(int drive);
// The bytes an empty medium of the drive offers (after a LookAtDrive that
// gave 0), -1 when unknown.
[[nodiscard]] std::int64_t DriveCapacity(int drive);

// The diskette a device drive's last look found.
struct DeviceDiskette {
  bool readOnly = false;    // write-protected
  bool formatSeen = false;  // blank, and looked at as format= would make it
  std::uint64_t bytes = 0;
};
// nullopt for a drive that is no device drive.
std::optional<DeviceDiskette> DeviceDisketteIn(int drive);

// --- Diskette formats ----------------------------------------------------------
// The four formats are 1440, 1200, 720 and 360 KB. Whether bytes is the
// size of one (1474560, 1228800, 737280 or 368640).
bool IsDisketteSize(std::int64_t bytes);
// The bytes for files an empty diskette of the format offers (its data
// clusters), -1 for no such format.
std::int64_t EmptyDisketteBytes(int kilobytes);

// --- A diskette drive's device, byte for byte ----------------------------------
// One opening of a block device by the rules of a drive map's device line:
// a block device that sysfs calls removable (or any, with fixed), opened
// exclusively (refused while mounted or held), of a diskette format's size;
// a read-only device is a write-protected diskette, opened for reading.
// Closing it lets the kernel forget the diskette's cached sectors.
class RawDiskette {
 public:
  RawDiskette();
  ~RawDiskette();
  RawDiskette(const RawDiskette&) = delete;
  RawDiskette& operator=(const RawDiskette&) = delete;

  // fixedWord is how the caller spells the word that takes a fixed device
  // ("--fixed" on a command line), for the cause of a refusal. 0, 5 (held
  // by another program), 152 (no diskette) or 162 (refused), with the
  // cause noted.
  [[nodiscard]] int Open(const std::string& path, bool fixed, std::string_view fixedWord);
  int Fd() const;
  bool ReadOnly() const;
  std::int64_t Size() const;
  // Whole reads and writes at an offset: 0 or the errno of the failure.
  [[nodiscard]] int ReadAt(void* buf, std::size_t n, std::int64_t offset) const;
  [[nodiscard]] int WriteAt(const void* buf, std::size_t n, std::int64_t offset) const;
  // fdatasync: 0 or the errno.
  [[nodiscard]] int Sync() const;
  // Drops the kernel's cached sectors, so that the next read goes to the medium.
  void DropCache() const;

 private:
  std::unique_ptr<detail::DisketteDevice> device_;
};

// --- Reading a diskette ----------------------------------------------------------
// A diskette read with the layer's FAT12 engine, exactly as the programs
// read it, and never written: an image file, or a diskette drive's device
// taken as a fixed one (any block device of a diskette's size) for reading
// only, never formatted.
struct DisketteEntry {
  std::string name;  // "NAME.EXT", upper case
  std::uint8_t attr = 0;
  std::uint32_t time = 0;  // packed DOS date and time
  std::uint32_t size = 0;
};
// Components below the root, each an 8.3 name; empty = the root.
using DiskettePath = std::vector<std::string>;

class DisketteReader {
 public:
  static std::unique_ptr<DisketteReader> OnImage(const std::string& path);
  // who names the drive in causes ("the diskette").
  static std::unique_ptr<DisketteReader> OnDevice(const std::string& path, const std::string& who);
  ~DisketteReader();
  DisketteReader(const DisketteReader&) = delete;
  DisketteReader& operator=(const DisketteReader&) = delete;

  // 0 when the diskette is there and sound, else the DOS error every
  // reading gives.
  [[nodiscard]] int Ready();
  // The entries of a directory in entry order.
  [[nodiscard]] int List(const DiskettePath& dir, std::vector<DisketteEntry>& out);
  // Every byte of a file in order, in blocks: 0, or the error that stopped it.
  [[nodiscard]] int Read(const DiskettePath& file,
                         const std::function<void(const void*, std::size_t)>& take);

 private:
  explicit DisketteReader(std::unique_ptr<fat12::Volume> volume);
  std::unique_ptr<fat12::Volume> volume_;
};

// --- Printers ------------------------------------------------------------------
enum class PrinterKind { kNone, kFile, kDirectory, kDevice, kCommand, kPdf, kSocket };

// A printer as the drive map sets it (LPT1, LPT2).
struct PrinterSettings {
  PrinterKind kind = PrinterKind::kNone;
  std::string target;    // the path, the command line without "|", the pdf directory, HOST:PORT
  std::string renderer;  // kPdf: renderer=, "" = looked for
  std::string site;      // kPdf: the drive map's directory
  std::string handOver;  // kPdf: the command that gets each PDF, "" = none
};
PrinterSettings PrinterSettingsOf(int number);  // 1 or 2
// The program a printer command starts: its first word, split at blanks
// and tabs as the printers split it (no shell); "" for none.
std::string CommandProgram(std::string_view commandLine);

// --- Text ------------------------------------------------------------------------
// Host text made safe for one line of a terminal, as the host log makes it:
// every control and invisible character escaped, cut at max bytes.
std::string OneLine(std::string_view text, std::size_t max);
// The first line (from 1) of a text that should be code page 437 which is
// UTF-8 beyond ASCII, else 0.
std::size_t Utf8LineIn(std::string_view text);
// The first line of host text that is not UTF-8 (what follows comment on a
// line not looked at), else 0.
std::size_t NonUtf8LineIn(std::string_view text, char comment);

// --- The terminal ----------------------------------------------------------------
// Loads the terminfo entry of $TERM for the terminal on fd, as the console
// does before it takes a terminal: false with why not in *error.
[[nodiscard]] bool TerminalKnown(int fd, std::string* error);

}  // namespace dos::site
