// A temporary installation for ZORVA's tests: drive C: is a fresh host
// directory; files are put and read there by their host names.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "dos/drives.h"
#include "support/host_files.h"

namespace zorva_test {

namespace fs = std::filesystem;

using testsupport::ReadHostFile;
using testsupport::WriteHostFile;

// Owns the host directory through dir_. The map file lies beside the directory for C:, not in it,
// so the program under test does not see it on its drive.
class TempSite {
 public:
  TempSite() {
    fs::create_directory(c());
    WriteHostFile(root_ / "dosdrives.conf", "C:    " + c().string() + "\n");
  }
  ~TempSite() {
    std::error_code ec;
    // The destructor body runs before the members are destroyed, so the process has left the
    // directory by the time dir_ goes. The error_code form does not throw on a failed change,
    // which in a destructor would end the test program.
    fs::current_path(fs::temp_directory_path(), ec);
  }
  // A copy would stand for the same directory and the same current-directory state.
  TempSite(const TempSite&) = delete;
  TempSite& operator=(const TempSite&) = delete;

  fs::path root() const { return root_; }
  fs::path c() const { return root_ / "c"; }
  fs::path map() const { return root_ / "dosdrives.conf"; }

  // Makes C:\ the current directory of the in-process file services.
  void Enter() const {
    std::string error;
    // Throwing makes the test fail at once instead of running on with another drive map.
    if (!dos::LoadDriveMap(map().string(), c().string(), &error)) throw std::runtime_error(error);
  }

  void Put(const std::string& name, std::string_view bytes) const {
    WriteHostFile(c() / name, bytes);
  }
  // An executable shell script.
  void PutScript(const std::string& name, const std::string& body) const {
    Put(name, "#!/bin/sh\n" + body);
    // Replaces the file mode with 0744: the owner may run the script, others may just read it.
    fs::permissions(c() / name,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  }
  std::string Get(const std::string& name) const { return ReadHostFile(c() / name); }
  bool Has(const std::string& name) const { return fs::exists(c() / name); }

 private:
  // Must stay declared before root_, whose initial value is read from it; members are set up in
  // the order of declaration.
  testsupport::TempDir dir_{"zorva"};
  fs::path root_ = dir_.path();
};

// A ZORVA.INI of 103 lines: settings at lines 40-46 and catalogue rows from
// line 54, every field padded to its width.
struct IniModule {
  std::string name, group, title, directory, program1, program2, program3;
};

inline std::string Pad(std::string s, std::size_t width) {
  // Cuts as well as pads, so a value that is too long cannot shift the fields behind it. The width
  // counts bytes.
  s.resize(width, ' ');
  return s;
}

// Counted from 0, the fields start at offsets 7, 16, 29, 59, 73, 92 and 111, and the line is 126
// characters long. A default IniModule gives a line of blanks.
inline std::string IniLine(const IniModule& m) {
  return std::string(7, ' ') + Pad(m.name, 8) + " " + Pad(m.group, 12) + " " + Pad(m.title, 29) +
         " " + Pad(m.directory, 13) + " " + Pad(m.program1, 18) + " " + Pad(m.program2, 18) + " " +
         Pad(m.program3, 15);
}

// The value starts at offset 32 whatever the label says; with the default width it is cut or
// padded to 18 characters.
inline std::string SettingLine(const std::string& label, const std::string& value,
                               std::size_t width = 18) {
  return Pad(label, 32) + Pad(value, width);
}

struct IniSettings {
  std::string workDrive = "C:", workDir = "", finalProgram = "",
              sourceDrive = "C:", sourceDir = "\\LIB", drive35 = "A:", drive525 = "B:";
};

inline std::string MakeIni(const IniSettings& s, const std::vector<IniModule>& modules,
                           const char* eol = "\r\n") {
  std::string out;
  for (int line = 1; line <= 39; ++line) out += "; Kommentarzeile " + std::to_string(line) + eol;
  out += SettingLine("Arbeitslaufwerk", s.workDrive) + eol;
  out += SettingLine("Arbeitsverzeichnis", s.workDir) + eol;
  out += SettingLine("Abschlussprogramm", s.finalProgram) + eol;
  out += SettingLine("Quelllaufwerk", s.sourceDrive) + eol;
  out += SettingLine("Quellverzeichnis", s.sourceDir) + eol;
  out += SettingLine("Laufwerk 3,5 Zoll", s.drive35) + eol;
  out += SettingLine("Laufwerk 5,25 Zoll", s.drive525) + eol;
  for (int line = 47; line <= 53; ++line) out += "; Katalog" + std::string(eol);
  for (std::size_t k = 0; k < 50; ++k)
    out += (k < modules.size() ? IniLine(modules[k]) : IniLine(IniModule{})) + eol;
  return out;
}

// The fourteen lines of the customer form (UTF-8), as the operator sees them.
inline std::array<std::string, 14> CustomerFormLines() {
  // The lines are 75 cells wide. Those with an umlaut have one byte more, so byte offsets behind
  // it no longer match the cells.
  const std::string blank(75, ' ');
  return {
      blank,
      "    Kundennummer/Lizenznummer........................:                     ",
      blank,
      "    Anrede....:                             Bezug....:                     ",
      "    Name......:                             Bearbei-                       ",
      "    Name......:                             ter......:                     ",
      "    Strasse...:                                                            ",
      "    Ort.......:                                                            ",
      "    Telefon...:                             Fax......:                     ",
      blank,
      "    Diskettenformat.........:  ,x Zoll      Kennung..:                     ",
      blank,
      "    Ausgabegerät (Drucker)..:               an COM ..:                     ",
      "    Eingabegerät (Tablett)..:               an COM ..:                     ",
  };
}

}  // namespace zorva_test
