// The drive map, the current drive and the current directories.

#include "dos/drives.h"

#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "dos/base/console_hooks.h"
#include "dos/base/host_cause.h"
#include "dos/base/host_io.h"
#include "dos/base/journal.h"
#include "dos/base/log.h"
#include "dos/base/names.h"
#include "dos/base/words.h"
#include "dos/console.h"
#include "dos/console/backend.h"
#include "dos/files.h"
#include "dos/files/diskette_journal.h"
#include "dos/files/fat12/device.h"
#include "dos/files/fat12/fat12.h"
#include "dos/files/fat12/image_drive.h"
#include "dos/files/host/host_drive.h"
#include "dos/files/paths.h"
#include "dos/host_log.h"
#include "dos/printers/config.h"
#include "dos/printers/pdf.h"
#include "dos/printers/socket.h"

namespace dos {
namespace detail {
namespace {

std::unique_ptr<Drive> drives[27];
PrinterConfig printers[3];
int currentDrive = 3;
std::string mapFileInUse;

std::string Absolute(const std::string& path, const std::string& base) {
  std::string p = path;
  if (p.empty() || p[0] != '/') p = JoinHost(base, p);
  char buf[PATH_MAX];
  if (realpath(p.c_str(), buf) != nullptr) return buf;
  // Not there yet (a diskette drive without a diskette): keep it lexically.
  std::vector<std::string> parts;
  std::stringstream ss(p);
  std::string part;
  while (std::getline(ss, part, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const std::string& s : parts) out += "/" + s;
  return out.empty() ? "/" : out;
}

std::string DirOf(const std::string& file) {
  std::size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return file.substr(0, slash);
}

std::string CurrentHostDir() {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) == nullptr) return "/";
  return buf;
}

// A count of bytes: decimal digits only, at most max (checked before each
// digit, so nothing overflows on the way).
bool ParseCount(std::string_view s, std::int64_t max, std::int64_t& out) {
  if (s.empty()) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    int digit = c - '0';
    if (out > (max - digit) / 10) return false;
    out = out * 10 + digit;
  }
  return true;
}

// A drive line of the map: the target and its options.
struct DriveLine {
  std::string target;                     // absolute host path
  std::int64_t capacity = -1;             // capacity= in bytes, -1 = none
  const fat12::Format* format = nullptr;  // format=, for an image or a device
  bool device = false;                    // a real diskette drive's block device
  bool fixed = false;                     // taken though sysfs does not call it removable
};

// A diskette image: a target that is a file, or any target with format=
// (a directory there is then a bad diskette).
bool IsImage(const DriveLine& line) {
  struct stat st {};
  return line.format != nullptr || (stat(line.target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode));
}

// The kind of drive a line names: a host directory, a diskette image or a
// diskette drive's device.
std::unique_ptr<Drive> MakeDrive(const DriveLine& line, char letter = 'C') {
  if (line.device)
    return std::make_unique<ImageDrive>(line.target, line.fixed, line.format, letter);
  if (IsImage(line)) return std::make_unique<ImageDrive>(line.target, line.format);
  return std::make_unique<HostDirectoryDrive>(line.target, line.capacity);
}

void ClearMap() {
  for (auto& d : drives) d.reset();
  for (auto& p : printers) p = PrinterConfig{};
  SetHostLog({});
  SetJournalDir({});
}

// One line of the map, split into words (quotes taken off), with the words'
// offsets in the line; key is the first word in capitals.
struct MapLine {
  std::string text;
  std::vector<std::string> words;
  std::vector<std::size_t> starts;
  std::string key;
  std::string base;  // the map file's directory
};

// Splits a line without its comment. False with why on an unbalanced quote.
bool SplitMapLine(std::string text, MapLine& m, std::string& why) {
  if (!text.empty() && text.back() == '\r') text.pop_back();
  std::size_t hash = text.find('#');
  if (hash != std::string::npos) text.erase(hash);
  std::vector<Word> split;
  if (!SplitWords(text, " \t", true, split)) {
    why = "unbalanced quote";
    return false;
  }
  m.text = std::move(text);
  m.words.clear();
  m.starts.clear();
  for (Word& w : split) {
    m.words.push_back(std::move(w.text));
    m.starts.push_back(w.start);
  }
  m.key = m.words.empty() ? std::string() : m.words[0];
  for (char& c : m.key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return true;
}

bool IsDriveKey(const std::string& key) {
  return key.size() == 2 && key[1] == ':' && key[0] >= 'A' && key[0] <= 'Z';
}

// "X: PATH [capacity=BYTES] [format=KB]", "X: DEVICE device [fixed] [format=KB]"
bool ParseDriveLine(const MapLine& m, std::string& why) {
  std::unique_ptr<Drive>& d = drives[m.key[0] - 'A' + 1];
  if (d) return why = "drive " + m.key + " given twice", false;
  DriveLine dl;
  dl.device = m.words.size() > 2 && m.words[2] == "device";
  // A device keeps the name it is given (/dev/disk/by-id/...), which stays
  // when the drive is plugged in again under another /dev/sdX.
  dl.target =
      dl.device && m.words[1].rfind('/', 0) == 0 ? m.words[1] : Absolute(m.words[1], m.base);
  for (std::size_t k = dl.device ? 3 : 2; k < m.words.size(); ++k) {
    const std::string& w = m.words[k];
    if (w == "fixed" && dl.device) {
      dl.fixed = true;
    } else if (w.rfind("capacity=", 0) == 0) {
      if (!ParseCount(std::string_view(w).substr(9), INT64_MAX, dl.capacity))
        return why = "bad capacity '" + w + "'", false;
    } else if (w.rfind("format=", 0) == 0) {
      std::int64_t kb = 0;
      if (!ParseCount(std::string_view(w).substr(7), 9999, kb) ||
          (dl.format = fat12::FindFormat(static_cast<int>(kb))) == nullptr)
        return why = "bad format '" + w + "' (1440, 1200, 720 or 360)", false;
    } else {
      return why = "unknown option '" + w + "'", false;
    }
  }
  if (dl.capacity >= 0 && (dl.device || IsImage(dl)))
    return why = "capacity= is for a directory, not a diskette image or drive", false;
  if (dl.device) {
    if (std::string fault = DeviceLineFault(dl.target, dl.fixed); !fault.empty())
      return why = fault, false;
  }
  d = MakeDrive(dl, m.key[0]);
  return true;
}

// The text of a command from the word at `first` (its "|" taken off) up to
// the word at `last`, without the blanks around it.
std::string CommandText(const MapLine& m, std::size_t first, std::size_t last) {
  std::size_t from = m.starts[first] + 1;
  std::size_t to = last < m.words.size() ? m.starts[last] : m.text.size();
  std::string cmd = m.text.substr(from, to - from);
  while (!cmd.empty() && (cmd.back() == ' ' || cmd.back() == '\t')) cmd.pop_back();
  while (!cmd.empty() && (cmd.front() == ' ' || cmd.front() == '\t')) cmd.erase(0, 1);
  return cmd;
}

// "LPTn TARGET [timeout=S]": a path, "|command", "pdf DIR ..." or "socket
// HOST:PORT". Trailing
// timeout= words are options; a command keeps all else.
bool ParsePrinterLine(const MapLine& m, const std::string& key, std::string& why) {
  PrinterConfig& p = printers[key == "LPT1" ? 1 : 2];
  if (p.kind != PrinterKind::kNone) return why = key + " given twice", false;
  std::size_t last = m.words.size();
  while (last > 2 && m.words[last - 1].rfind("timeout=", 0) == 0) {
    if (!ParseSeconds(std::string_view(m.words[last - 1]).substr(8), p.timeout))
      return why = "bad timeout '" + m.words[last - 1] + "'", false;
    --last;
  }
  if (last > 2 && m.words[1] == "pdf") {
    if (ParsePdfPrinter(m.words, m.starts, last, m.text, m.base, p, why)) return true;
    return why = key + ": " + why, false;
  }
  if (last > 2 && m.words[1] == "socket") {
    std::string host, port;
    if (last > 3) return why = "unknown option '" + m.words[3] + "'", false;
    if (!ParseSocketTarget(m.words[2], host, port, why)) return why = key + ": " + why, false;
    p.kind = PrinterKind::kSocket;
    p.target = m.words[2];
    return true;
  }
  if (m.words[1][0] == '|') {
    p.kind = PrinterKind::kCommand;
    p.target = CommandText(m, 1, last);
    if (p.target.empty()) return why = key + ": empty command", false;
    return true;
  }
  if (last > 2) return why = "unknown option '" + m.words[2] + "'", false;
  p.kind = PrinterKind::kFile;
  p.target = Absolute(m.words[1], m.base);
  return true;
}

// "LOG PATH"
bool ParseLogLine(const MapLine& m, std::string& why) {
  if (!HostLog().empty()) return why = "LOG given twice", false;
  if (m.words.size() > 2) return why = "unknown option '" + m.words[2] + "'", false;
  SetHostLog(Absolute(m.words[1], m.base));
  return true;
}

// "LEDGER DIR": the directory of the delivery journal.
bool ParseLedgerLine(const MapLine& m, std::string& why) {
  if (!JournalDir().empty()) return why = "LEDGER given twice", false;
  if (m.words.size() > 2) return why = "unknown option '" + m.words[2] + "'", false;
  SetJournalDir(Absolute(m.words[1], m.base));
  return true;
}

// One line of the map, by its kind. False with why.
bool ParseMapLine(const MapLine& m, std::string& why) {
  if (m.words.size() < 2) return why = "'" + m.words[0] + "' without a target", false;
  if (IsDriveKey(m.key)) return ParseDriveLine(m, why);
  std::string key = m.key;
  if (!key.empty() && key.back() == ':') key.pop_back();
  if (key == "LPT1" || key == "LPT2") return ParsePrinterLine(m, key, why);
  if (key == "LOG") return ParseLogLine(m, why);
  if (key == "LEDGER") return ParseLedgerLine(m, why);
  return why = "unknown drive or device '" + m.words[0] + "'", false;
}

bool ParseMap(const std::string& file, std::string* error) {
  std::ifstream in(file);
  if (!in) {
    NoteHostError("read the drive map", "", file, errno);
    *error = file + ": cannot be read";
    return false;
  }
  MapLine m;
  m.base = DirOf(Absolute(file, CurrentHostDir()));
  ClearMap();
  std::string line, why;
  for (int lineNo = 1; std::getline(in, line); ++lineNo) {
    if (SplitMapLine(line, m, why) && (m.words.empty() || ParseMapLine(m, why))) continue;
    *error = file + " line " + std::to_string(lineNo) + ": " + why;
    return false;
  }
  return true;
}

// Makes hostDir the current directory of its drive and that drive current.
bool EnterStartDir(const std::string& hostDir, std::string* error) {
  std::string dir = Absolute(hostDir, CurrentHostDir());
  int best = 0;
  std::size_t bestLen = 0;
  for (int n = 1; n <= 26; ++n) {
    auto* d = dynamic_cast<HostDirectoryDrive*>(drives[n].get());
    if (d == nullptr) continue;
    const std::string& r = d->Root();
    bool inside =
        dir == r || r == "/" ||
        (dir.size() > r.size() && dir.compare(0, r.size(), r) == 0 && dir[r.size()] == '/');
    if (inside && (best == 0 || r.size() > bestLen)) {
      best = n;
      bestLen = r.size();
    }
  }
  if (best == 0) {
    *error = "the start directory " + dir + " lies on no drive of the drive map" +
             (mapFileInUse.empty() ? std::string() : " " + mapFileInUse);
    return false;
  }
  auto& d = static_cast<HostDirectoryDrive&>(*drives[best]);
  currentDrive = best;
  const std::string& root = d.Root();
  std::string rest = dir.size() > root.size() ? dir.substr(root.size()) : std::string();
  std::stringstream ss(rest);
  std::string part;
  std::vector<std::string> parts;
  while (std::getline(ss, part, '/'))
    if (!part.empty()) parts.push_back(part);
  d.EnterHostDir(parts);
  std::string host = d.HostCwd();
  if (chdir(host.c_str()) != 0) {
    NoteHostError("enter the start directory", "", host, errno);
    *error = "cannot enter the start directory " + host;
    return false;
  }
  return true;
}

// The map is host text, UTF-8: a line saved in another code page names
// host paths that are not there, or other ones.
void WarnIfNotUtf8(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t n = NonUtf8LineIn(text, '#');
  if (n == 0) return;
  std::size_t from = 0;
  for (std::size_t k = 1; k < n; ++k) from = text.find('\n', from) + 1;
  std::string line = text.substr(from, text.find('\n', from) - from);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  Warn("the drive map " + file + " is not UTF-8 (line " + std::to_string(n) + ": \"" + line +
       "\"): its host paths are looked up as bytes of another code page (save it as UTF-8, "
       "e.g. iconv -f CP437 -t UTF-8)");
}

// What the administrator learns at a failed end of a run without a map.
void NoteNoDriveMap(const std::string& searched, const std::string& start) {
  NoteStandingCause("no drive map: DOSDRIVES is not set and there is no dosdrives.conf in " +
                    searched);
  NoteStandingCause("so drive C: is the start directory " + start +
                    ", and there are no other drives, no printers and no log");
}

}  // namespace

Drive* DriveAt(int number) {
  if (number < 1 || number > 26) return nullptr;
  return drives[number].get();
}

void OutsideChangeOnEveryDrive() {
  for (auto& d : drives)
    if (d) d->OutsideChange();
  JournalOutsideChange();
}

void LetGoOnEveryDrive() {
  for (int n = 1; n <= 26; ++n) {
    if (!drives[n]) continue;
    JournalLetGo(n);  // the medium's hash while the drive still holds it
    drives[n]->LetGo();
  }
}

PrinterConfig& PrinterAt(int number) {
  static PrinterConfig none;
  if (number < 1 || number > 2) {
    none = PrinterConfig{};
    return none;
  }
  return printers[number];
}

int& CurrentDriveNumber() { return currentDrive; }
const std::string& MapFileInUse() { return mapFileInUse; }

}  // namespace detail

using namespace detail;

bool LoadDriveMap(const std::string& mapFile, const std::string& startHostDir, std::string* error) {
  std::string dummy;
  if (error == nullptr) error = &dummy;
  OnKeyWait(&LetGoOnEveryDrive);  // a diskette drive's device is let go while keys are awaited
  if (mapFile.empty()) {
    ClearMap();
    mapFileInUse.clear();
    drives[3] = MakeDrive(DriveLine{Absolute(startHostDir, CurrentHostDir())});
    unsetenv("DOSDRIVES");
    return EnterStartDir(startHostDir, error);
  }
  std::string abs = Absolute(mapFile, CurrentHostDir());
  if (!ParseMap(abs, error)) return false;
  mapFileInUse = abs;
  setenv("DOSDRIVES", abs.c_str(), 1);
  return EnterStartDir(startHostDir, error);
}

bool ReadDriveMap(const std::string& mapFile, std::string* error) {
  std::string abs = Absolute(mapFile, CurrentHostDir());
  if (!ParseMap(abs, error)) return false;
  mapFileInUse = abs;
  return true;
}

std::string detail::FindDriveMap(std::string* searched) {
  if (const char* env = std::getenv("DOSDRIVES"); env != nullptr && *env != 0) return env;
  return FindDriveMapAbove(searched);
}

std::string detail::FindDriveMapAbove(std::string* searched) {
  std::string dir = CurrentHostDir(), where;
  while (true) {
    std::string candidate = (dir == "/" ? std::string() : dir) + "/dosdrives.conf";
    if (access(candidate.c_str(), F_OK) == 0) return candidate;
    where += (where.empty() ? "" : dir == "/" ? " or " : ", ") + dir;
    if (dir == "/" || dir.empty()) break;
    dir = DirOf(dir);
  }
  if (searched != nullptr) *searched = where;
  return {};
}

std::string detail::DriveMapDir(const std::string& mapFile) {
  return DirOf(Absolute(mapFile, CurrentHostDir()));
}

void InitDrives() {
  std::string start = CurrentHostDir();
  std::string searched;
  std::string map = FindDriveMap(&searched);
  if (map.empty()) NoteNoDriveMap(searched, start);
  std::string error;
  if (!LoadDriveMap(map, start, &error)) {
    RestoreConsole();
    std::fprintf(stderr, "drive map: %s\n", error.c_str());
    std::exit(1);
  }
}

void detail::WarnIfMapNotUtf8() {
  if (!mapFileInUse.empty()) WarnIfNotUtf8(mapFileInUse);
}

std::string HostPath(const std::string& dosPath) {
  Target t;
  PathFacts l;
  if (ParseDosPath(dosPath, true, t) != 0 || t.printer != 0 || t.on->Locate(t.path, true, l) != 0)
    return {};
  return l.host;
}

int CurrentDrive() { return currentDrive; }

String CurrentDir(int drive) {
  if (drive == 0) drive = currentDrive;
  if (drive < 1 || drive > 26) drive = currentDrive;
  std::string s(1, static_cast<char>('A' + drive - 1));
  s += ":\\";
  if (const Drive* d = DriveAt(drive)) s += d->CurrentDir();
  return String(s);
}

int TryChDir(std::string_view path) {
  detail::FlushPending();
  if (path.empty()) return kPathNotFound;
  if (path.size() >= 2 && path[1] == ':') {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    if (c < 'A' || c > 'Z' || !drives[c - 'A' + 1]) return kInvalidDrive;
  }
  Target t;
  int rc = ParseDosPath(path, true, t);
  if (rc != 0) return rc;
  if (t.printer != 0) return kPathNotFound;
  unsigned long causes = HostCauseSerial();
  rc = t.on->ChDir(t.path);
  if (rc != 0) return NoteUnexplained(causes, rc, "chdir", path), rc;
  currentDrive = t.drive;
  return kOk;
}

}  // namespace dos
