// The drive map, the current drive and the current directories.

#include "dos/drives.h"

#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <ftw.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/console_backend.h"
#include "dos/files.h"
#include "dos/paths.h"

namespace dos {
namespace detail {
namespace {

// Indexed by drive number, A: = 1 to Z: = 26; slot 0 is no drive, since callers use 0 for the
// current one.
Drive drives[27];
PrinterConfig printers[3];
int currentDrive = 3;
std::string mapFileInUse;

// An existing path comes back from realpath with its symbolic links resolved, which lets
// EnterStartDir compare roots and directories as plain text. Otherwise "." and ".." are worked out
// on the text alone: "../a/./b" on base "/home/u" gives "/home/a/b", and a ".." above the root is
// dropped.
std::string Absolute(const std::string& path, const std::string& base) {
  std::string p = path;
  if (p.empty() || p[0] != '/') p = base + "/" + p;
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

// Splits a map line into words; "..." keeps blanks inside a word.
bool SplitWords(const std::string& line, std::vector<std::string>& words,
                std::vector<std::size_t>& starts) {
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    // The offset of the word in the line, at its opening quote if it has one; ParseMap uses it to
    // cut a printer command out of the raw line.
    starts.push_back(i);
    std::string w;
    if (line[i] == '"') {
      std::size_t end = line.find('"', i + 1);
      if (end == std::string::npos) return false;
      w = line.substr(i + 1, end - i - 1);
      // The closing quote ends the word even without a blank after it: "a"b gives the two words a
      // and b. A quote in the middle of a word is an ordinary character.
      i = end + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') w += line[i++];
    }
    words.push_back(w);
  }
  return true;
}

bool ParseNumber(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtod(s.c_str(), &end);
  // The whole string must be the number: "12x" fails at *end, 1e999 sets errno, and a negative
  // value fails the last test.
  return errno == 0 && *end == 0 && out >= 0;
}

bool ParseMap(const std::string& file, std::string* error) {
  std::ifstream in(file);
  if (!in) {
    *error = file + ": cannot be read";
    return false;
  }
  // Relative roots and printer files in the map are taken from the map's own directory, not from
  // where the program was started.
  std::string base = DirOf(Absolute(file, CurrentHostDir()));
  // The tables are reset only once the file is open, so an unreadable map leaves the former drives
  // and printers as they were.
  for (auto& d : drives) d = Drive{};
  for (auto& p : printers) p = PrinterConfig{};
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
    // The comment is cut before quotes are looked at, so a # inside quotes ends the line too.
    if (hash != std::string::npos) line.erase(hash);
    std::vector<std::string> words;
    std::vector<std::size_t> starts;
    if (!SplitWords(line, words, starts)) return fail("unbalanced quote");
    if (words.empty()) continue;
    std::string key = words[0];
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (words.size() < 2) return fail("'" + words[0] + "' without a target");
    if (key.size() == 2 && key[1] == ':' && key[0] >= 'A' && key[0] <= 'Z') {
      Drive& d = drives[key[0] - 'A' + 1];
      if (d.mapped) return fail("drive " + key + " given twice");
      d.mapped = true;
      d.root = Absolute(words[1], base);
      for (std::size_t k = 2; k < words.size(); ++k) {
        const std::string& w = words[k];
        double v = 0;
        if (w.rfind("capacity=", 0) == 0) {
          // The round trip through an integer rejects fractions: 1.5 becomes 1 and no longer
          // matches, while 1e6 is accepted as 1000000.
          if (!ParseNumber(w.substr(9), v) || v != static_cast<double>(static_cast<std::int64_t>(v)))
            return fail("bad capacity '" + w + "'");
          d.capacity = static_cast<std::int64_t>(v);
        } else {
          return fail("unknown option '" + w + "'");
        }
      }
      continue;
    }
    // The colon is optional for printers, so LPT1: and LPT1 are the same device.
    if (!key.empty() && key.back() == ':') key.pop_back();
    if (key == "LPT1" || key == "LPT2") {
      PrinterConfig& p = printers[key == "LPT1" ? 1 : 2];
      if (p.kind != PrinterKind::kNone) return fail(key + " given twice");
      // Trailing timeout= words are options; a command keeps all else.
      std::size_t last = words.size();
      // Goes from the right and stops at the first other word, so a timeout= in the middle of a
      // command stays part of it. The bound of 2 keeps the target word from being taken as an
      // option.
      while (last > 2 && words[last - 1].find('=') != std::string::npos &&
             words[last - 1].rfind("timeout=", 0) == 0) {
        double v = 0;
        if (!ParseNumber(words[last - 1].substr(8), v)) return fail("bad timeout '" + words[last - 1] + "'");
        p.timeout = v;
        --last;
      }
      if (words[1][0] == '|') {
        p.kind = PrinterKind::kCommand;
        // The command is cut from the raw line instead of being joined from words, which keeps its
        // inner quotes and blanks. For "LPT1 |lpr -P x timeout=5" the starts are 0, 5, 10, 13 and
        // 15, so the cut runs from 6 to 15 and gives "lpr -P x" once trimmed.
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
    const Drive& d = drives[n];
    if (!d.mapped) continue;
    const std::string& r = d.root;
    // The character after the root must be a slash, or /database would count as lying inside
    // /data.
    bool inside = dir == r || r == "/" ||
                  (dir.size() > r.size() && dir.compare(0, r.size(), r) == 0 && dir[r.size()] == '/');
    // The longest root wins: with C: on / and D: on /data, the directory /data/x belongs to D:. Of
    // two equal roots the lower letter is kept.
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
  Drive& d = drives[best];
  d.cwd.clear();
  d.cwdDos.clear();
  currentDrive = best;
  std::string rest = dir.size() > d.root.size() ? dir.substr(d.root.size()) : std::string();
  std::stringstream ss(rest);
  std::string part;
  std::string host = d.root;
  while (std::getline(ss, part, '/')) {
    if (part.empty()) continue;
    std::vector<DirEntry> entries;
    std::string dos;
    if (ListDirectory(host, entries))
      for (const DirEntry& e : entries)
        if (e.host == part) dos = e.dos;
    // A part that the listing does not show still needs a DOS name, because cwd and cwdDos must
    // keep the same length, entry for entry.
    if (dos.empty()) dos = UpperDos(FromUtf8(part));
    d.cwd.push_back(part);
    d.cwdDos.push_back(dos);
    host += "/" + part;
  }
  if (chdir(host.c_str()) != 0) {
    *error = "cannot enter the start directory " + host;
    return false;
  }
  return true;
}

}  // namespace

// A number outside 1 to 26 gets a shared dummy, emptied at each such call, so callers always hold
// a valid reference and see an unmapped drive.
Drive& DriveAt(int number) {
  static Drive none;
  if (number < 1 || number > 26) {
    none = Drive{};
    return none;
  }
  return drives[number];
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

// Without a map the start directory becomes the root of C:, and DOSDRIVES is removed so that a
// child inheriting the environment does not pick up another map. With one, DOSDRIVES gets the
// absolute path, which still holds after the current directory changes. A null error pointer is
// allowed.
bool LoadDriveMap(const std::string& mapFile, const std::string& startHostDir, std::string* error) {
  std::string dummy;
  if (error == nullptr) error = &dummy;
  if (mapFile.empty()) {
    for (auto& d : drives) d = Drive{};
    for (auto& p : printers) p = PrinterConfig{};
    mapFileInUse.clear();
    drives[3].mapped = true;
    drives[3].root = Absolute(startHostDir, CurrentHostDir());
    unsetenv("DOSDRIVES");
    return EnterStartDir(startHostDir, error);
  }
  std::string abs = Absolute(mapFile, CurrentHostDir());
  if (!ParseMap(abs, error)) return false;
  // Set before EnterStartDir, whose error message names the map in use.
  mapFileInUse = abs;
  setenv("DOSDRIVES", abs.c_str(), 1);
  return EnterStartDir(startHostDir, error);
}

// DOSDRIVES decides if it is set and not empty. Otherwise the search climbs from the current
// directory: from /a/b it tries /a/b, /a and then /. If nothing is found, map stays empty and
// LoadDriveMap sets up C: alone.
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
      // The root is tried before this test; without it the loop would never end, as DirOf("/") is
      // "/" again.
      if (dir == "/" || dir.empty()) break;
      dir = DirOf(dir);
    }
  }
  std::string error;
  if (!LoadDriveMap(map, start, &error)) {
    // The console is given back before the message is printed, as std::exit follows at once.
    RestoreConsole();
    std::fprintf(stderr, "drive map: %s\n", error.c_str());
    std::exit(1);
  }
}

std::string HostPath(const std::string& dosPath) {
  Resolved r;
  // Want::kCreate is asked for, unlike the kExisting of TryChDir; a printer name has no host path
  // and gives "".
  if (Resolve(dosPath, Want::kCreate, r) != 0 || r.printer != 0) return {};
  return r.host;
}

int CurrentDrive() { return currentDrive; }

String CurrentDir(int drive) {
  if (drive == 0) drive = currentDrive;
  if (drive < 1 || drive > 26) drive = currentDrive;
  return String(DosCwd(drive));
}

int TryChDir(std::string_view path) {
  detail::FlushPending();
  if (path.empty()) return kPathNotFound;
  if (path.size() >= 2 && path[1] == ':') {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    // The letter is checked before the path is resolved, so an unmapped drive is reported as such
    // and not as a missing path.
    if (c < 'A' || c > 'Z' || !drives[c - 'A' + 1].mapped) return kInvalidDrive;
  }
  Resolved r;
  int rc = Resolve(path, Want::kExisting, r);
  if (rc == kFileNotFound) rc = kPathNotFound;
  if (rc != 0) return rc;
  if (r.printer != 0 || !S_ISDIR(r.st.st_mode)) return kPathNotFound;
  // The host directory changes first; if that fails, the drive's directories and the current drive
  // are still the old ones.
  if (chdir(r.host.c_str()) != 0) return ErrnoToDos(errno, kPathNotFound) == kAccessDenied ? kAccessDenied : kPathNotFound;
  Drive& d = drives[r.drive];
  d.cwd = r.dirs;
  d.cwdDos = r.dirsDos;
  // dirs holds only the directories above the leaf, so the leaf is added here; a root has none.
  if (!r.isRoot) {
    d.cwd.push_back(r.leafHost);
    d.cwdDos.push_back(r.leafDos);
  }
  // Unlike DOS's own CD, a path on another drive also makes that drive current.
  currentDrive = r.drive;
  return kOk;
}

namespace {
// nftw passes its callback no pointer of ours, so the sum is kept here; DiskFree zeroes it before
// each walk.
std::int64_t usedBytes = 0;
int SumFile(const char*, const struct stat* st, int type, struct FTW*) {
  // Sizes are rounded up to whole 512-byte units: 1 byte counts as 512, 513 as 1024, and an empty
  // file as 0.
  if (type == FTW_F && S_ISREG(st->st_mode)) usedBytes += (static_cast<std::int64_t>(st->st_size) + 511) / 512 * 512;
  return 0;
}
}  // namespace

std::int64_t DiskFree(int drive) {
  detail::FlushPending();
  if (drive == 0) drive = currentDrive;
  if (drive < 1 || drive > 26 || !drives[drive].mapped) return -1;
  const Drive& d = drives[drive];
  struct statvfs vfs {};
  if (statvfs(d.root.c_str(), &vfs) != 0) return -1;
  std::int64_t free = static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
  // A capacity below 0 means no limit. Otherwise the result is the smaller of the host's free
  // space and what the files leave of the capacity, and 0 when they exceed it.
  if (d.capacity >= 0) {
    usedBytes = 0;
    // FTW_PHYS keeps the walk from following symbolic links, so files they point to outside the
    // root are not counted.
    nftw(d.root.c_str(), SumFile, 32, FTW_PHYS);
    std::int64_t left = d.capacity - usedBytes;
    if (left < 0) left = 0;
    if (left < free) free = left;
  }
  // Capped at 2147483647, the largest value of a signed 32-bit integer; -1 is kept for errors.
  if (free > 0x7FFFFFFF) free = 0x7FFFFFFF;
  return free;
}

}  // namespace dos
