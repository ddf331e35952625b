// The program directory C:\ZORVA: the programs, ZORVA.INI and what it names
// (the work directories, the final program, the diskette drives, the module
// library and every catalogue module with its programs and files).

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "dos/drives.h"
#include "dos/files.h"
#include "dos/site_tools.h"
#include "dos/text.h"
#include "sitecheck/site_check.h"

namespace sitecheck {
namespace {

// Follows ZORVA.INI from its fixed columns to the host files it names and reports what does not
// hold. CheckProgramDirectory leads: it finds the directory, reads the INI, then derives the work
// path, the final program, the diskette drives and the library, and ends early where the rest
// would have nothing to stand on. The catalogue is read once and serves both the check of each
// module and the search for clashing names. DOS text stays in CP437 for lookups and goes through U
// only when printed.
constexpr const char* kProgramDir = "C:\\ZORVA";

// The host directory of a drive kept in a directory, from its map line
// alone; "" for an image or a device, which only a look at the drive tells,
// and a look may format a blank diskette.
std::string DirectoryOfDrive(int drive) {
  std::optional<dos::site::DriveLine> line = dos::site::DriveLineOf(drive);
  if (!line || line->kind != dos::site::DriveKind::kDirectory) return "";
  return IsDirectory(line->path) ? line->path : "";
}

// ZORVA.INI as ZORVA reads it: lines 1 to 103 (CP437), columns from 1.
struct Ini {
  // One element more than there are lines, so that the index is the line number; element 0 stays
  // empty.
  std::vector<std::string> lines = std::vector<std::string>(104);
  // Both ends count: columns 33 to 34 are two characters. The line is first padded with blanks up
  // to last, so a short line gives blanks where substr would otherwise throw.
  std::string Column(int line, int first, int last, bool trim = true) const {
    std::string s = lines[line];
    s.resize(std::max<std::size_t>(s.size(), last), ' ');
    s = s.substr(first - 1, last - first + 1);
    // For a field of blanks find_last_not_of gives npos, and npos + 1 is 0, so the whole field is
    // erased and comes back as "".
    if (trim) s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
};

struct LibraryFile {
  std::string dosName;
  std::int64_t size;
};

struct Module {
  int row;
  std::string name, group, directory;  // directory: the DOS path, ending in "\"
  std::vector<std::string> programs;
  // Its files as one search found them, listed once for every check.
  bool listed = false;
  std::vector<LibraryFile> files;
};

std::string U(const std::string& cp437) { return dos::ToUtf8(cp437); }
std::string Host(const std::string& dosPath) { return dos::HostPath(dosPath); }

// Folds ASCII letters only and leaves other bytes alone, so it can take both CP437 and UTF-8 text.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

[[nodiscard]] bool ReadIni(Ini& ini) {
  dos::TextFile f;
  f.Assign(std::string(kProgramDir) + "\\ZORVA.INI");
  if (f.TryReset() != 0) return false;
  for (int n = 1; n <= 103; ++n) {
    dos::String line;
    if (f.TryReadLn(line) != 0) return false;
    ini.lines[n] = line.str();
  }
  (void)f.TryClose();  // read only: its close loses nothing
  return true;
}

// A program of a command line as ZORVA starts it: its first word, a DOS
// path from the work directory.
std::string ProgramHost(const std::string& commandLine, const std::string& workPath) {
  std::string program = commandLine.substr(0, commandLine.find(' '));
  // A drive letter or a leading backslash makes the path stand by itself. Anything else is put
  // below the work directory: "DRUCKEN.EXE" with C:\ZORVA becomes C:\ZORVA\DRUCKEN.EXE.
  bool rooted = program.size() >= 2 && (program[1] == ':' || program[0] == '\\');
  return Host(rooted ? program : workPath + "\\" + program);
}

// "" when every program is there and executable, else the first that is not.
std::string MissingProgram(const std::vector<std::string>& commands, const std::string& work) {
  for (const std::string& c : commands) {
    // A blank field names no program and is no fault.
    if (c.empty()) continue;
    std::string host = ProgramHost(c, work);
    // Directories are ruled out by themselves, because they usually carry the x bit as well and
    // would pass as programs.
    if (host.empty() || !Exists(host) || IsDirectory(host) || !Can(host, "x"))
      return U(c.substr(0, c.find(' '))) + (host.empty() ? "" : " (" + host + ")");
  }
  return "";
}

void CheckPrograms(Report& r, const std::string& dir) {
  for (const char* exe : {"ZORVA.EXE", "DRUCKEN.EXE", "KALIBRO.EXE"}) {
    std::string host = Host(std::string(kProgramDir) + "\\" + exe);
    if (host.empty() || !Exists(host)) {
      r.Bad(std::string(kProgramDir) + "\\" + exe + ": missing in " + dir,
            "install the programs: zorva-install-site " + SiteDir());
    } else if (!Can(host, "rx")) {
      r.Bad(host + ": not executable for " + User(), GrantAdvice(host));
    }
  }
}

// The work directories and the hand-over files ZORVA writes there.
void CheckWorkPath(Report& r, const std::string& work) {
  if (std::string host = Host(work); !host.empty() && IsDirectory(host) && !Can(host, "rwx"))
    r.Bad(host + ": not writable for " + User() +
              " (ZORVA makes its hand-over files ZORVA.KUN, .AZ, .ETI and .LS there)",
          GrantAdvice(host));
  for (const char* sub : {"\\ZV1", "\\ZV2"}) {
    std::string host = Host(work + sub);
    if (host.empty() || !IsDirectory(host)) {
      r.Bad(U(work + sub) + ": missing (ZORVA stops: \"Bitte installieren Sie ZORVA erneut\")",
            "run zorva-install-site " + SiteDir() + " again, which puts them back");
    } else if (!Can(host, "rwx")) {
      r.Bad(host + ": not writable for " + User(), GrantAdvice(host));
    }
  }
  for (const char* file : {"ZORVA.KUN", "ZORVA.AZ", "ZORVA.ETI", "ZORVA.LS"}) {
    std::string host = Host(work + "\\" + file);
    if (!host.empty() && Exists(host) && !Can(host, "rw"))
      r.Bad(host + ": left by an earlier run, not writable for " + User() +
                " (ZORVA fails with run-time error 5)",
            GrantAdvice(host));
  }
}

std::vector<Module> Catalogue(const Ini& ini, const std::string& library) {
  std::vector<Module> modules;
  for (int row = 1; row <= 50; ++row) {
    int line = 53 + row;
    Module m{row, ini.Column(line, 8, 15), ini.Column(line, 17, 28, false), "", {}, false, {}};
    if (m.name.empty()) break;
    m.directory = library + "\\" + ini.Column(line, 60, 72);
    m.programs = {ini.Column(line, 74, 91), ini.Column(line, 93, 110), ini.Column(line, 112, 126)};
    modules.push_back(m);
  }
  return modules;
}

// The search alone looks at each file; its host path is asked only where a
// line names it.
const std::vector<LibraryFile>& FilesOf(Module& m) {
  if (m.listed) return m.files;
  m.listed = true;
  dos::SearchRec rec;
  int rc = dos::TryFindFirst(m.directory + "*.*", dos::kReadOnly | dos::kArchive, rec);
  for (; rc == 0; rc = dos::TryFindNext(rec)) m.files.push_back({rec.name.str(), rec.size});
  return m.files;
}

std::string HostOf(const Module& m, const LibraryFile& f) { return Host(m.directory + f.dosName); }

bool IsAlias(const Module& m, const LibraryFile& f) {
  std::string host = HostOf(m, f);
  return Upper(host.substr(host.find_last_of('/') + 1)) != U(f.dosName);
}

// One line per module: its directory, its programs, and its files that no
// empty diskette of either drive takes.
void CheckModule(Report& r, Module& m, const std::string& work, const int drives[2]) {
  std::string what = "module " + U(m.name) + " (" + U(m.directory) + ")";
  std::string host = Host(m.directory);
  if (m.directory.back() != '\\' || host.empty() || !IsDirectory(host)) {
    r.Bad(what + ": no such directory" + (host.empty() ? "" : " " + host),
          "make it, or correct its directory in line " + std::to_string(53 + m.row) +
              " of ZORVA.INI (columns 60 to 72, ending in \\)");
    return;
  }
  if (std::string missing = MissingProgram(m.programs, work); !missing.empty()) {
    r.Bad(what + ": its program " + missing + " is missing or not executable",
          "put it into " + U(work) + ", or correct line " + std::to_string(53 + m.row));
    return;
  }
  const std::vector<LibraryFile>& files = FilesOf(m);
  for (int k = 0; k < 2; ++k) {
    std::int64_t capacity = DisketteCapacity(drives[k]);
    for (const LibraryFile& f : files) {
      if (capacity < 0 || f.size < capacity) continue;
      r.Bad(what + ": " + HostOf(m, f) + " (" + std::to_string(f.size) +
                " bytes) fits no empty diskette in " + static_cast<char>('A' + drives[k] - 1) +
                ": (" + std::to_string(capacity) + " bytes); a delivery on it stops",
            "split the file, or deliver the module on the other format");
    }
  }
  r.Ok(what + ": files " + std::to_string(files.size()) + ", its programs found");
}

// Modules of one group go onto the same diskettes: two long host names with
// one alias there leave only the later on the diskette.
void CheckAliases(Report& r, std::vector<Module>& modules) {
  std::size_t first = 0;
  while (first < modules.size()) {
    std::size_t end = first;
    while (end < modules.size() && modules[end].group == modules[first].group) ++end;
    std::map<std::string, std::pair<const Module*, LibraryFile>> seen;
    for (std::size_t i = first; i < end; ++i) {
      for (const LibraryFile& f : FilesOf(modules[i])) {
        auto [at, fresh] = seen.try_emplace(f.dosName, &modules[i], f);
        const Module& before = *at->second.first;
        const LibraryFile& was = at->second.second;
        if (!fresh && (IsAlias(modules[i], f) || IsAlias(before, was))) {
          std::string group = modules[first].group;
          group.erase(group.find_last_not_of(' ') + 1);
          r.Bad("group " + U(group) + ": " + HostOf(before, was) + " (module " + U(before.name) +
                    ") and " + HostOf(modules[i], f) + " (module " + U(modules[i].name) +
                    ") are both " + U(f.dosName) + " to DOS; only the later reaches the diskette",
                "rename one of them so that their names differ in the first six letters");
        }
        at->second = {&modules[i], f};
      }
    }
    first = end;
  }
}

}  // namespace

void CheckProgramDirectory(Report& r) {
  std::string dir = Host(kProgramDir);
  if (dir.empty() || !IsDirectory(dir)) {
    r.Bad(std::string(kProgramDir) + ": no such directory" + (dir.empty() ? "" : " (" + dir + ")"),
          "lay the site out with zorva-install-site " + SiteDir());
    return;
  }
  int before = r.Failures();
  CheckPrograms(r, dir);
  Ini ini;
  if (!ReadIni(ini)) {
    r.Bad(dir + "/ZORVA.INI: cannot be read by " + User() + " (ZORVA stops at once)",
          Exists(dir + "/ZORVA.INI") ? GrantAdvice(dir + "/ZORVA.INI")
                                     : "run zorva-install-site " + SiteDir() + " again");
    return;
  }
  std::string work = ini.Column(40, 33, 34) + ini.Column(41, 33, 48);
  if (Upper(work) != kProgramDir) {
    r.Bad("ZORVA.INI lines 40 and 41 name " + U(work) + " as the program directory, not " +
              kProgramDir + ", where it lies",
          "name C: and \\ZORVA there (columns 33 to 48)");
  }
  CheckWorkPath(r, work);
  std::string final = ini.Column(42, 33, 50);
  if (std::string missing = MissingProgram({final}, work); !missing.empty())
    r.Bad("the final program " + missing + " (ZORVA.INI line 42) is missing or not executable",
          "put it into " + U(work) + ", or correct line 42");
  int drives[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    std::string d = ini.Column(45 + k, 33, 35);
    drives[k] = d.size() >= 2 && d[1] == ':' ? Upper(d)[0] - 'A' + 1 : 0;
    if (drives[k] < 1 || drives[k] > 6 || !dos::site::DriveLineOf(drives[k])) {
      r.Bad("ZORVA.INI line " + std::to_string(45 + k) + " names the diskette drive '" + U(d) +
                "', which is no mapped drive A: to F:",
            "map it in the drive map, or correct the line");
    } else if (std::string root = DirectoryOfDrive(drives[k]); !root.empty() && !Can(root, "rwx")) {
      // A diskette kept in a directory: the delivery is written there.
      r.Bad("ZORVA.INI line " + std::to_string(45 + k) + " names " + U(d.substr(0, 2)) +
                " as a diskette drive, but " + root + " is not writable for " + User(),
            GrantAdvice(root));
    }
  }
  std::string library = ini.Column(43, 33, 34) + ini.Column(44, 33, 48);
  std::string libHost = Host(library);
  if (libHost.empty() || !IsDirectory(libHost) || !Can(libHost, "rx")) {
    r.Bad("the module library " + U(library) + " (ZORVA.INI lines 43 and 44) cannot be read",
          libHost.empty() ? "correct lines 43 and 44" : GrantAdvice(libHost));
    return;
  }
  if (r.Failures() == before)
    r.Ok(dir + ": the programs, ZORVA.INI, ZV1 and ZV2, the library " + U(library));
  std::vector<Module> modules = Catalogue(ini, library);
  for (Module& m : modules) CheckModule(r, m, work, drives);
  CheckAliases(r, modules);
}

}  // namespace sitecheck
