// The commissioning run: stage each marked module, run its programs, collect
// its group and put every group onto its own diskettes.
#include <string>

#include "dos/console.h"
#include "dos/drives.h"
#include "dos/host_log.h"
#include "dos/journal.h"
#include "dos/program.h"
#include "zorva/zorva.h"

namespace zorva {

std::int16_t DiskCount = 0;
std::int16_t TotalDisks = 0;
Text<12> DisketteGroup;

String WorkPath() { return Config.WorkDrive + Config.WorkDir; }

void Check(int code, const char* operation, const String& name) {
  if (code != 0) dos::Fail(code, std::string(operation) + " " + name.str());
}

namespace {

// An empty WorkDir is the root of WorkDrive; a bare "C:" would keep the
// drive's current directory (\ZV2 after the test below), where the final
// program and DRUCKEN.EXE are not found.
String AsDirectory(const String& path) {
  if (path.Length() == 2 && path[2] == ':') return path + "\\";
  return path;
}

int EnterDir(const String& path) { return dos::TryChDir(AsDirectory(path)); }

void ChangeDir(const String& path) { Check(EnterDir(path), "chdir", path); }

void CreateHandOverFile(dos::TextFile& f, std::string_view name) {
  f.Assign(name);
  f.Rewrite();
}

// The work directories are tested by entering them; the installation must
// provide them, the run never creates them.
void TestWorkDirectories() {
  String work = WorkPath();
  bool failed = false;
  if (EnterDir(work + "\\ZV1") != 0) failed = true;
  if (EnterDir(work) != 0) failed = true;
  if (EnterDir(work + "\\ZV2") != 0) failed = true;
  if (EnterDir(work) != 0) failed = true;
  if (!failed) return;
  screen::ResetScreen();
  dos::WriteLn("Es konnte nicht in das Verzeichnis \\ZV1 und/oder \\ZV2 des Programm-");
  dos::WriteLn("verzeichnisses gewechselt werden.");
  dos::WriteLn();
  dos::WriteLn("Schwerwiegender Fehler. Programm wurde angehalten.");
  dos::WriteLn();
  dos::WriteLn();
  dos::WriteLn("Bitte installieren Sie ZORVA erneut unter Beachtung der Installations-");
  dos::WriteLn("hinweise im Handbuch.");
  dos::WriteLn();
  ChangeDir(work);
  dos::Halt(0);
}

bool IsEmptyRow(const ModuleEntry& m) { return StripTrailingBlanks(m.Name).empty(); }

// The catalogue row being staged (0 outside a run), for the warning below.
int StagedRow = 0;

// The host file of name in the library directory of a catalogue row, "" when
// it holds none.
std::string LibraryHostFile(int row, const String& name) {
  String path =
      Config.SourceDrive + Config.SourceDir + "\\" + ModuleCatalogue[row].Directory + name;
  return dos::HostPath(path.str());
}

// A name shown for a host name that is no 8.3 name ("Handbuch Basis.pdf" as
// HANDBU~1.PDF).
bool IsAlias(const std::string& hostFile, const String& name) {
  std::string leaf = hostFile.substr(hostFile.find_last_of('/') + 1);
  for (char& c : leaf)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return leaf != dos::ToUtf8(name.view());
}

// Two long host names of one group can share an alias; the later module's
// file then takes the earlier one's place on the diskette, as a file of the
// same name does. Nothing on the screen changes, but the host log names both
// host files, so that the administrator can rename one in the library.
void WarnOfAliasCollision(const String& name, const String& replaced) {
  if (StagedRow < 1) return;
  std::string later = LibraryHostFile(StagedRow, name), earlier;
  for (int row = StagedRow - 1; row >= 1 && earlier.empty(); --row) {
    const ModuleEntry& m = ModuleCatalogue[row];
    if (m.Group != ModuleCatalogue[StagedRow].Group) break;
    if (m.Selected == 1) earlier = LibraryHostFile(row, name);
  }
  bool laterAlias = !later.empty() && IsAlias(later, name);
  bool earlierAlias = !earlier.empty() && IsAlias(earlier, name);
  if (!laterAlias && !earlierAlias) return;
  auto shown = [](const std::string& host) {
    return host.empty() ? std::string("a file a module program made") : host;
  };
  dos::LogEvent("warning: " + dos::ToUtf8(replaced.view()) + " from " + shown(earlier) +
                " is replaced by " + shown(later) + " of module " +
                dos::ToUtf8(StripTrailingBlanks(ModuleCatalogue[StagedRow].Name).view()) +
                ": both are " + dos::ToUtf8(name.view()) +
                " to DOS, and only the later goes onto the diskette (rename one of them in "
                "the library)");
}

// A directory without its closing backslash, as a path of its own.
String WithoutBackslash(const String& dir) {
  if (dir.Length() > 3 && dir[dir.Length()] == '\\') return dir.Sub(1, dir.Length() - 1);
  return dir;
}

bool DirectoryExists(const String& dir) {
  std::uint8_t attr = 0;
  return dos::TryGetFAttr(WithoutBackslash(dir), attr) == 0 && (attr & dos::kDirectory) != 0;
}

// A marked module that brings no file goes on as any other, and its screen
// says nothing of it; the administrator learns where the files were looked
// for, on the DOS side and the host's.
void WarnIfNoFiles(const ModuleEntry& m, const String& fromDir) {
  dos::SearchRec rec;
  if (dos::TryFindFirst(fromDir + "*.*", dos::kReadOnly | dos::kArchive, rec) == 0) return;
  auto both = [](const String& dir) {
    std::string host = dos::HostPath(WithoutBackslash(dir).str());
    return dos::ToUtf8(dir.view()) + " (" + (host.empty() ? "on no host directory" : host) + ")";
  };
  String library = Config.SourceDrive + Config.SourceDir;
  std::string why;
  if (!DirectoryExists(library)) {
    why = "the module library " + both(library) +
          " is missing (lay it out, or correct the library in ZORVA.INI)";
  } else if (!DirectoryExists(fromDir)) {
    why = "its directory " + both(fromDir) +
          " is missing (lay it out, or correct the module's directory in ZORVA.INI)";
  } else {
    why = "its directory " + both(fromDir) + " holds none (put the module's files there)";
  }
  dos::Warn("module " + dos::ToUtf8(StripTrailingBlanks(m.Name).view()) +
            " brought no files: " + why);
}

void StageModule(const ModuleEntry& m) {
  StagedRow = static_cast<int>(&m - &ModuleCatalogue[0]);
  String status = "Einspielen von Modul: " + m.Title;
  screen::ShowStatusInPlace(status);
  String fromDir = Config.SourceDrive + Config.SourceDir + "\\" + m.Directory;
  WarnIfNoFiles(m, fromDir);
  CopyFileSet(fromDir, "*.*", WorkPath() + "\\ZV1\\", false);
  dos::JournalNote("module", {{"group", StripTrailingBlanks(m.Group)},
                              {"module", StripTrailingBlanks(m.Name)},
                              dos::NoteField::Path("dir", fromDir)});
  ChangeDir(WorkPath());
  const String programs[3] = {m.Program1, m.Program2, m.Program3};
  for (const String& commandLine : programs) {
    if (commandLine.empty()) continue;
    status = "Ausführen des externen Programms "_cp + commandLine;
    screen::ShowStatusInPlace(status);
    RunExternal(commandLine);
    dos::ClrScr();
  }
  status = "Sammeln aller Module der Gruppe " + m.Group;
  screen::ShowStatusInPlace(status);
  CollectGroup();
  StagedRow = 0;
  // A module program may have gone elsewhere.
  ChangeDir(WorkPath());
  screen::ClearStatus();
}

bool GroupHasFiles() {
  dos::SearchRec rec;
  return dos::TryFindFirst(WorkPath() + "\\ZV2\\*.*", dos::kArchive, rec) == 0;
}

// The customer's diskette format, line 9 of the customer file, read again.
String ReadDiskFormat() {
  dos::TextFile kun;
  kun.Assign("ZORVA.KUN");
  kun.Reset();
  String line;
  for (int i = 1; i <= 9; ++i) line = kun.ReadLn();
  kun.Close();
  return line;
}

void RequestDiskette(bool threeAndHalf) {
  if (!threeAndHalf) {
    dos::ClrScr();
    dos::Write('\a');
  }
  dos::TextColor(0);
  dos::TextBackground(7);
  OpenBox();
  dos::WriteLn();
  dos::WriteLn("     Bitte legen Sie eine neue");
  dos::WriteLn(threeAndHalf ? "         3,5-Zoll-Diskette" : "         5,25-Zoll-Diskette");
  dos::WriteLn("               ein.");
  dos::TextColor(15);
  dos::TextBackground(9);
  dos::ReadLn();
  CloseBox();
}

void DisketteFinished() {
  dos::Write('\a');
  dos::TextColor(0);
  dos::TextBackground(7);
  OpenBox();
  dos::WriteLn("    Diese Diskette ist fertig.");
  dos::WriteLn("    Sie enthält alle Dateien"_cp);
  dos::WriteLn("    einer zusammengehörigen"_cp);
  dos::WriteLn("    Dateigruppe.");
  dos::WriteLn("    ");
  dos::WriteLn("    Bitte entnehmen.");
  dos::GotoXY(1, 1);
  dos::ReadLn();
  CloseBox();
  dos::TextColor(15);
  dos::TextBackground(9);
  dos::ClrScr();
}

void DeliverGroup(const Text<12>& group) {
  bool threeAndHalf = ReadDiskFormat() == "3";
  RequestDiskette(threeAndHalf);
  String target = threeAndHalf ? Config.Drive35 : Config.Drive525;

  String status = "Kopieren auf Diskette: " + group;
  screen::ShowStatusInPlace(status);
  DisketteGroup = group;
  CopyFileSet(WorkPath() + "\\ZV2\\", "*.*", target, true);

  // The extract names the group's diskette count, which WriteLabels resets.
  status = "Schreiben des Auszugs für: "_cp + group;
  screen::ShowStatusInPlace(status);
  WriteExtract(group);
  status = "Schreiben der Etiketten für: "_cp + group;
  screen::ShowStatusInPlace(status);
  WriteLabels(group);

  screen::ShowStatus("Aufräumen..."_cp);
  ChangeDir(WorkPath() + "\\ZV2");
  EmptyDirectory();
  ChangeDir(WorkPath());
  screen::ClearStatus();

  DisketteFinished();
}

// The work directories hold only copies, so a file there that a module
// program made read-only is deleted all the same instead of ending the run.
int EraseWorkFile(const String& name) {
  int rc = dos::TryErase(name);
  std::uint8_t attr = 0;
  if (rc == dos::kAccessDenied && dos::TryGetFAttr(name, attr) == 0 &&
      (attr & dos::kReadOnly) != 0) {
    (void)dos::TrySetFAttr(name, dos::kArchive);  // the erase after it tells
    rc = dos::TryErase(name);
  }
  return rc;
}

}  // namespace

void CollectGroup() {
  String from = WorkPath() + "\\ZV1\\";
  String to = WorkPath() + "\\ZV2\\";
  dos::SearchRec rec;
  int rc = dos::TryFindFirst(from + "*.*", dos::kReadOnly | dos::kArchive, rec);
  while (rc == 0) {
    String source = from + rec.name;
    String target = to + rec.name;
    // A file of the same name from an earlier module of the group gives way.
    if (dos::TryRename(source, target) != 0) {
      WarnOfAliasCollision(rec.name, target);
      Check(EraseWorkFile(target), "erase", target);
      Check(dos::TryRename(source, target), "rename", source);
    }
    rc = dos::TryFindNext(rec);
  }
}

void EmptyDirectory() {
  bool deleted = false;
  dos::SearchRec rec;
  int rc = dos::TryFindFirst("*.*", dos::kArchive, rec);
  while (rc == 0) {
    Check(EraseWorkFile(rec.name), "erase", rec.name);
    deleted = true;
    rc = dos::TryFindNext(rec);
  }
  if (deleted) screen::ClearStatus();
}

void CommissioningRun() {
  DiskCount = 0;
  TotalDisks = 0;
  CreateHandOverFile(ExtractFile, "ZORVA.AZ");
  CreateHandOverFile(LabelFile, "ZORVA.ETI");
  CreateHandOverFile(DeliveryFile, "ZORVA.LS");

  TestWorkDirectories();

  screen::ShowStatus("Löschen der temporären Kommissionierungsdateien"_cp);
  ChangeDir(WorkPath() + "\\ZV1");
  EmptyDirectory();
  ChangeDir(WorkPath() + "\\ZV2");
  EmptyDirectory();
  ChangeDir(WorkPath());

  int row = 1;
  while (row <= kCatalogueRows && !IsEmptyRow(ModuleCatalogue[row])) {
    Text<12> group = ModuleCatalogue[row].Group;
    while (row <= kCatalogueRows && ModuleCatalogue[row].Group == group) {
      if (ModuleCatalogue[row].Selected == 1) StageModule(ModuleCatalogue[row]);
      ++row;
    }
    // A group whose modules brought no file gets no diskette.
    if (GroupHasFiles()) DeliverGroup(group);
  }

  screen::ShowStatus("Schreiben des Lieferscheins");
  WriteDeliveryList();
  screen::ClearStatus();

  ExtractFile.Close();
  LabelFile.Close();
  DeliveryFile.Close();
}

}  // namespace zorva
