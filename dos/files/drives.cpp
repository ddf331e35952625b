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
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "dos/base/host_io.h"
#include "dos/base/log.h"
#include "dos/base/names.h"
#include "dos/base/words.h"
#include "dos/console.h"
#include "dos/console/backend.h"
#include "dos/files.h"
#include "dos/files/host/host_drive.h"
#include "dos/files/image/fat12.h"
#include "dos/files/image/image_drive.h"
#include "dos/files/paths.h"
#include "dos/printers/config.h"
#include "dos/printers/pdf.h"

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

// Seconds with an optional fraction ("2", "0.05"), taken to the millisecond;
// at most what a poll can wait (about 24 days).
bool ParseSeconds(std::string_view s, double& out) {
  std::size_t dot = s.find('.');
  std::string_view whole = s.substr(0, dot);
  std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  if (whole.empty() && fraction.empty()) return false;
  std::int64_t seconds = 0, ms = 0;
  if (!whole.empty() && !ParseCount(whole, 2147483, seconds)) return false;
  for (std::size_t i = 0; i < fraction.size(); ++i) {
    if (fraction[i] < '0' || fraction[i] > '9') return false;
    if (i < 3) ms += (fraction[i] - '0') * (i == 0 ? 100 : i == 1 ? 10 : 1);
  }
  out = static_cast<double>(seconds * 1000 + ms) / 1000.0;
  return true;
}

// A drive line of the map: the target and its options.
struct DriveLine {
  std::string target;                     // absolute host path
  std::int64_t capacity = -1;             // capacity= in bytes, -1 = none
  const fat12::Format* format = nullptr;  // format=, for an image
};

// A diskette image: a target that is a file, or any target with format=
// (a directory there is then a bad diskette).
bool IsImage(const DriveLine& line) {
  struct stat st {};
  return line.format != nullptr || (stat(line.target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode));
}

// The kind of drive a line names: a host directory or a diskette image.
std::unique_ptr<Drive> MakeDrive(const DriveLine& line) {
  if (IsImage(line)) return std::make_unique<ImageDrive>(line.target, line.format);
  return std::make_unique<HostDirectoryDrive>(line.target, line.capacity);
}

void ClearMap() {
  for (auto& d : drives) d.reset();
  for (auto& p : printers) p = PrinterConfig{};
  SetHostLog({});
}

bool ParseMap(const std::string& file, std::string* error) {
  std::ifstream in(file);
  if (!in) {
    *error = file + ": cannot be read";
    return false;
  }
  std::string base = DirOf(Absolute(file, CurrentHostDir()));
  ClearMap();
  std::string line;
  int lineNo = 0;
  auto fail = [&](const std::string& what) {
    *error = file + " line " + std::to_string(lineNo) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::vector<std::string> words;
    std::vector<std::size_t> starts;
    std::vector<Word> split;
    if (!SplitWords(line, " \t", true, split)) return fail("unbalanced quote");
    for (Word& w : split) {
      words.push_back(std::move(w.text));
      starts.push_back(w.start);
    }
    if (words.empty()) continue;
    std::string key = words[0];
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (words.size() < 2) return fail("'" + words[0] + "' without a target");
    if (key.size() == 2 && key[1] == ':' && key[0] >= 'A' && key[0] <= 'Z') {
      std::unique_ptr<Drive>& d = drives[key[0] - 'A' + 1];
      if (d) return fail("drive " + key + " given twice");
      DriveLine dl;
      dl.target = Absolute(words[1], base);
      for (std::size_t k = 2; k < words.size(); ++k) {
        const std::string& w = words[k];
        if (w.rfind("capacity=", 0) == 0) {
          if (!ParseCount(std::string_view(w).substr(9), INT64_MAX, dl.capacity))
            return fail("bad capacity '" + w + "'");
        } else if (w.rfind("format=", 0) == 0) {
          std::int64_t kb = 0;
          if (!ParseCount(std::string_view(w).substr(7), 9999, kb) ||
              (dl.format = fat12::FindFormat(static_cast<int>(kb))) == nullptr)
            return fail("bad format '" + w + "' (1440, 1200, 720 or 360)");
        } else {
          return fail("unknown option '" + w + "'");
        }
      }
      if (dl.capacity >= 0 && IsImage(dl))
        return fail("capacity= is for a directory, not a diskette image");
      d = MakeDrive(dl);
      continue;
    }
    if (!key.empty() && key.back() == ':') key.pop_back();
    if (key == "LPT1" || key == "LPT2") {
      PrinterConfig& p = printers[key == "LPT1" ? 1 : 2];
      if (p.kind != PrinterKind::kNone) return fail(key + " given twice");
      // Trailing timeout= words are options; a command keeps all else.
      std::size_t last = words.size();
      while (last > 2 && words[last - 1].find('=') != std::string::npos &&
             words[last - 1].rfind("timeout=", 0) == 0) {
        if (!ParseSeconds(std::string_view(words[last - 1]).substr(8), p.timeout))
          return fail("bad timeout '" + words[last - 1] + "'");
        --last;
      }
      if (last > 2 && words[1] == "pdf") {
        std::string why;
        if (!ParsePdfPrinter(words, starts, last, line, base, p, why))
          return fail(key + ": " + why);
        continue;
      }
      if (words[1][0] == '|') {
        p.kind = PrinterKind::kCommand;
        std::size_t from = starts[1] + 1;
        std::size_t to = last < words.size() ? starts[last] : line.size();
        std::string cmd = line.substr(from, to - from);
        while (!cmd.empty() && (cmd.back() == ' ' || cmd.back() == '\t')) cmd.pop_back();
        while (!cmd.empty() && (cmd.front() == ' ' || cmd.front() == '\t')) cmd.erase(0, 1);
        if (cmd.empty()) return fail(key + ": empty command");
        p.target = cmd;
      } else {
        if (last > 2) return fail("unknown option '" + words[2] + "'");
        p.kind = PrinterKind::kFile;
        p.target = Absolute(words[1], base);
      }
      continue;
    }
    if (key == "LOG") {
      if (!HostLog().empty()) return fail("LOG given twice");
      if (words.size() > 2) return fail("unknown option '" + words[2] + "'");
      SetHostLog(Absolute(words[1], base));
      continue;
    }
    return fail("unknown drive or device '" + words[0] + "'");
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
    *error = "cannot enter the start directory " + host;
    return false;
  }
  return true;
}

}  // namespace

Drive* DriveAt(int number) {
  if (number < 1 || number > 26) return nullptr;
  return drives[number].get();
}

void OutsideChangeOnEveryDrive() {
  for (auto& d : drives)
    if (d) d->OutsideChange();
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

void InitDrives() {
  std::string start = CurrentHostDir();
  std::string map;
  if (const char* env = std::getenv("DOSDRIVES"); env != nullptr && *env != 0) {
    map = env;
  } else {
    std::string dir = start;
    while (true) {
      std::string candidate = (dir == "/" ? std::string() : dir) + "/dosdrives.conf";
      if (access(candidate.c_str(), F_OK) == 0) {
        map = candidate;
        break;
      }
      if (dir == "/" || dir.empty()) break;
      dir = DirOf(dir);
    }
  }
  std::string error;
  if (!LoadDriveMap(map, start, &error)) {
    RestoreConsole();
    std::fprintf(stderr, "drive map: %s\n", error.c_str());
    std::exit(1);
  }
}

std::string HostPath(const std::string& dosPath) {
  Target t;
  Located l;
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
  rc = t.on->ChDir(t.path);
  if (rc != 0) return rc;
  currentDrive = t.drive;
  return kOk;
}

}  // namespace dos
