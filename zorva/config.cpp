// ZORVA.INI: the seven settings and the module catalogue, taken by fixed
// lines and columns.
#include "dos/console.h"
#include "dos/files.h"
#include "dos/program.h"
#include "zorva/zorva.h"

namespace zorva {

SystemConfig Config;
ModuleCatalogueTable ModuleCatalogue;

String ColumnText(const String& line, int first, int last) {
  String r;
  if (first < 1) first = 1;
  if (last > 255) last = 255;
  // Columns beyond the end of a short line read as blanks, as if the line
  // were padded to its full width like the rest of the file.
  for (int col = first; col <= last; ++col) r += col <= line.Length() ? line[col] : ' ';
  return r;
}

String ColumnTextTrimmed(const String& line, int first, int last) {
  return StripTrailingBlanks(ColumnText(line, first, last));
}

namespace {

void SkipLines(dos::TextFile& f, int count) {
  for (int i = 0; i < count; ++i) f.ReadLn();
}

[[noreturn]] void NoConfigurationFile() {
  dos::Write('\a');
  dos::WriteLn();
  dos::WriteLn();
  dos::WriteLn("   Die Datei ZORVA.INI konnte im Programmverzeichnis nicht geöffnet werden."_cp);
  dos::WriteLn();
  dos::WriteLn("   Das Programm wird angehalten.");
  screen::WaitAnyKey();
  dos::Halt(0);
}

}  // namespace

void ReadConfiguration() {
  dos::TextFile f;
  f.Assign("ZORVA.INI");
  if (f.TryReset() != 0) NoConfigurationFile();
  dos::WarnIfUtf8("ZORVA.INI");
  screen::ShowStatus("Einlesen der Systemkonfiguration");

  SkipLines(f, 39);
  String line;
  line = f.ReadLn();
  Config.WorkDrive = ColumnTextTrimmed(line, 33, 34);
  line = f.ReadLn();
  Config.WorkDir = ColumnTextTrimmed(line, 33, 48);
  line = f.ReadLn();
  Config.FinalProgram = ColumnTextTrimmed(line, 33, 50);
  line = f.ReadLn();
  Config.SourceDrive = ColumnTextTrimmed(line, 33, 34);
  line = f.ReadLn();
  Config.SourceDir = ColumnTextTrimmed(line, 33, 48);
  // The diskette drives keep their trailing blanks.
  line = f.ReadLn();
  Config.Drive35 = ColumnText(line, 33, 35);
  line = f.ReadLn();
  Config.Drive525 = ColumnText(line, 33, 35);
  SkipLines(f, 7);

  for (int k = 1; k <= kCatalogueRows; ++k) {
    line = f.ReadLn();
    ModuleEntry& m = ModuleCatalogue[k];
    m.Name = ColumnText(line, 8, 15);
    m.Group = ColumnText(line, 17, 28);
    m.Title = ColumnTextTrimmed(line, 30, 58);
    m.Directory = ColumnTextTrimmed(line, 60, 72);
    m.Program1 = ColumnTextTrimmed(line, 74, 91);
    m.Program2 = ColumnTextTrimmed(line, 93, 110);
    m.Program3 = ColumnTextTrimmed(line, 112, 126);
    m.Selected = 0;
    m.ScreenCol = 0;
    m.ScreenRow = 0;
  }

  screen::ClearStatus();
  f.Close();
}

}  // namespace zorva
