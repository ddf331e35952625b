// Copying a file set into a work directory or onto diskettes, with the
// full-diskette box and the diskette counters.
#include <string>

#include "dos/console.h"
#include "dos/host_log.h"
#include "dos/journal.h"
#include "dos/program.h"
#include "zorva/zorva.h"

namespace zorva {

namespace {

constexpr int kFileNameListSize = 359;
constexpr int kCopyBufferSize = 2048;

// Numbered from 1; element 0 is unused. The attributes come with the names
// from the directory search, so a copy need not look them up again.
Text<12> FileNameList[kFileNameListSize + 1];
std::uint8_t FileAttrList[kFileNameListSize + 1];
int FileNameCount = 0;
std::int16_t TargetDriveNo = 0;
bool DiskFull = false;
char CopyBuffer[kCopyBufferSize];

// The directory search of the running CopyFileSet. The table takes the names
// in batches, so a directory with more files than the table holds is still
// copied whole: the next batch goes on where the search stopped.
dos::SearchRec FileSearch;
bool FileSearchMore = false;

// Fills FileNameList with the next batch of names; the first call starts the
// search, later ones continue it.
void ListFileSet(const String& pattern, bool first) {
  FileNameCount = 0;
  int rc;
  if (first) {
    rc = dos::TryFindFirst(pattern, dos::kReadOnly | dos::kArchive, FileSearch);
  } else {
    rc = FileSearchMore ? dos::TryFindNext(FileSearch) : dos::kNoMoreFiles;
  }
  FileSearchMore = false;
  while (rc == 0) {
    ++FileNameCount;
    FileNameList[FileNameCount] = FileSearch.name;
    FileAttrList[FileNameCount] = FileSearch.attr;
    if (FileNameCount == kFileNameListSize) {
      FileSearchMore = true;
      break;
    }
    rc = dos::TryFindNext(FileSearch);
  }
}

[[noreturn]] void FatalLine(std::string_view line) {
  dos::WriteLn(line);
  dos::Halt(0);
}

// A file that cannot fit even an empty medium of the target drive, or a drive
// whose free space cannot be told: the full-diskette box would come back for
// ever, so the operator learns which file it is and the run stops.
[[noreturn]] void NeverFits(const Text<12>& fileName, bool queryFailed) {
  char drive = static_cast<char>('A' + TargetDriveNo - 1);
  dos::WriteLn("   Die Datei " + fileName + " kann nicht kopiert werden:");
  if (queryFailed) {
    dos::WriteLn("   Der freie Platz auf Laufwerk " + String(std::string_view(&drive, 1)) +
                 ": ist nicht zu ermitteln."_cp);
  } else {
    dos::WriteLn("   Sie passt auch auf einen leeren Datenträger in Laufwerk "_cp +
                 String(std::string_view(&drive, 1)) + ": nicht.");
  }
  dos::WriteLn("   Schwerwiegender Fehler. Programm wurde angehalten.");
  dos::Halt(0);
}

// A read-only source ends with the read-only attribute alone. It stays
// read-only throughout (the copy only reads it), so a copy cut off at any
// point leaves it protected. A failed attribute change is not reported.
void RestoreReadOnly(const String& source, bool wasReadOnly) {
  if (wasReadOnly) (void)dos::TrySetFAttr(source, dos::kReadOnly);
}

// The full-diskette box is the program's own answer; the host log keeps
// what it answered, for whoever wonders later why a delivery took so many
// diskettes.
void LogDiskFull(const String& target, std::int32_t size, std::int64_t free) {
  dos::LogEvent("diskette full: " + dos::ToUtf8(target.view()) + " takes " + std::to_string(size) +
                " bytes, " +
                (free < 0 ? std::string("the free bytes cannot be told")
                          : std::to_string(free) + " are free"));
}

void CopyOneFile(const Text<12>& FileName, std::uint8_t attr, const String& FromDir,
                 const String& ToDir) {
  String source = FromDir + FileName;
  String target = ToDir + FileName;

  bool wasReadOnly = (attr & dos::kReadOnly) != 0;

  dos::File from;
  from.Assign(source);
  if (from.TryResetReadOnly() != 0) {
    RestoreReadOnly(source, wasReadOnly);
    FatalLine("Fehler beim Einlesen von Dateien.");
  }
  std::uint32_t stamp = 0;
  bool haveStamp = from.TryGetFTime(stamp) == 0;

  dos::File to;
  to.Assign(target);
  if (to.TryRewrite() != 0) {
    (void)from.TryClose();  // only read, and the run stops here
    RestoreReadOnly(source, wasReadOnly);
    FatalLine("Fehler beim Schreiben auf Laufwerk oder in Verzeichnis.");
  }

  std::int32_t size = 0;
  Check(from.TryFileSize(size), "size", source);
  std::int64_t free = dos::DiskFree(TargetDriveNo);
  bool fits = size < free;
  if (fits) {
    int got = 0;
    do {
      Check(from.TryBlockRead(CopyBuffer, kCopyBufferSize, got), "read", source);
      int written = 0;
      if (got > 0) Check(to.TryBlockWrite(CopyBuffer, got, written), "write", target);
    } while (got > 0);
    if (haveStamp) (void)to.TrySetFTime(stamp);  // a stamp that fails is not reported
  } else {
    DiskFull = true;
    LogDiskFull(target, size, free);
  }

  Check(from.TryClose(), "close", source);
  Check(to.TryClose(), "close", target);
  if (!fits) Check(dos::TryErase(target), "erase", target);
  RestoreReadOnly(source, wasReadOnly);

  if (!fits && (free < 0 || size >= dos::DiskCapacity(TargetDriveNo)))
    NeverFits(FileName, free < 0);
}

// The journal learns which diskette of the group takes the next files.
void NoteDiskette(const String& ToDir, int number) {
  dos::JournalNote("diskette", {{"drive", ToDir.view().substr(0, 2)},
                                {"group", StripTrailingBlanks(DisketteGroup)},
                                {"number", number}});
}

void FullDiskBox() {
  PlayAlarm();
  dos::ClrScr();
  dos::TextBackground(12);
  dos::TextColor(15);
  OpenBox();
  dos::WriteLn();
  dos::WriteLn("    Diese Diskette ist voll.");
  dos::WriteLn("    ");
  dos::WriteLn("    ");
  dos::WriteLn("    Bitte legen Sie eine neue");
  dos::WriteLn("    ein.");
  dos::WriteLn();
  dos::GotoXY(1, 1);
  dos::ReadLn();
  dos::TextBackground(9);
  dos::TextColor(15);
  CloseBox();
}

}  // namespace

void PlayAlarm() {
  static constexpr int kSteps[8] = {262, 349, 262, 440, 392, 349, 0, 349};
  for (int hz : kSteps) {
    if (hz > 0) {
      dos::Sound(hz);
    } else {
      dos::NoSound();
    }
    dos::Delay(100);
  }
  dos::NoSound();
}

void CopyFileSet(const String& FromDir, const String& Mask, const String& ToDir, bool ToDiskette) {
  char letter = ToDir.empty() ? '\0' : ToDir[1];
  if (letter < 'A' || letter > 'F')
    FatalLine("   Unzulässiges Ziellaufwerk auf Festplatte. Schwerwiegender Systemfehler."_cp);
  TargetDriveNo = static_cast<std::int16_t>(letter - 'A' + 1);

  DiskFull = false;
  String pattern = FromDir + Mask;
  ListFileSet(pattern, true);
  if (FileNameCount == 0) return;

  if (ToDiskette) {
    ++DiskCount;
    ++TotalDisks;
    NoteDiskette(ToDir, DiskCount);
  }
  for (;;) {
    for (int i = 1; i <= FileNameCount; ++i) {
      CopyOneFile(FileNameList[i], FileAttrList[i], FromDir, ToDir);
      if (!DiskFull) continue;
      while (DiskFull) {
        FullDiskBox();
        DiskFull = false;
        if (ToDiskette) NoteDiskette(ToDir, DiskCount + 1);
        CopyOneFile(FileNameList[i], FileAttrList[i], FromDir, ToDir);
      }
      // However many boxes it took, one new diskette took the file.
      if (ToDiskette) {
        ++DiskCount;
        ++TotalDisks;
      }
    }
    if (!FileSearchMore) break;
    ListFileSet(pattern, false);
    if (FileNameCount == 0) break;
  }
  FileSearch.state.reset();
  dos::ClrScr();
}

}  // namespace zorva
