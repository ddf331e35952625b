// ZORVA, the commissioning program: its globals and operations.
#pragma once

#include <cstdint>

#include "dos/files.h"
#include "dos/text.h"
#include "screen/screen.h"

namespace zorva {

using dos::String;
using dos::Text;

// --- Configuration and catalogue -----------------------------------
struct SystemConfig {
  Text<2> WorkDrive;
  Text<15> WorkDir;
  Text<13> FinalProgram;
  Text<2> SourceDrive;
  Text<15> SourceDir;
  Text<2> Drive35;
  Text<2> Drive525;
};

struct ModuleEntry {
  Text<8> Name;
  Text<12> Group;
  Text<29> Title;
  Text<13> Directory;
  Text<18> Program1;
  Text<18> Program2;
  Text<15> Program3;
  std::uint8_t Selected = 0;
  std::int32_t ScreenCol = 0;
  std::int32_t ScreenRow = 0;
};

inline constexpr int kCatalogueRows = 50;
// Rows numbered 1 to 50; element 0 is unused.
using ModuleCatalogueTable = ModuleEntry[kCatalogueRows + 1];

extern SystemConfig Config;
extern ModuleCatalogueTable ModuleCatalogue;

String ColumnText(const String& line, int first, int last);
String ColumnTextTrimmed(const String& line, int first, int last);
// Reads ZORVA.INI from the current directory; when it cannot be opened, shows
// the message, waits for a key and stops (exit code 0).
void ReadConfiguration();

// --- Driver ------------------------------------------------------------
extern bool NoModuleSelected;
// The main sequence; returns the exit code.
int ZorvaMain();

// --- Message box ------------------------------------------------------------
void OpenBox();
void CloseBox();

// --- External programs ----------------------------------------------
void RunExternal(const String& commandLine);

// --- Customer data ---------------------------------------------------
void ShowCustomerForm();
void EnterCustomerData();
String UpperCaseText(const String& text);

// --- Module selection ------------------------------------------------
void SelectModules();

// --- Commissioning run ----------------------------------------------------
extern std::int16_t DiskCount;
extern std::int16_t TotalDisks;
extern Text<12> DisketteGroup;  // the group CopyFileSet puts onto diskettes, for the journal
String WorkPath();              // WorkDrive + WorkDir
void CommissioningRun();
void CollectGroup();
void EmptyDirectory();

// --- File transfer ---------------------------------------------------
// A failed operation (code != 0) ends the program with the run-time error
// report of code and "operation name"; the text is built only on failure.
void Check(int code, const char* operation, const String& name);
void CopyFileSet(const String& FromDir, const String& Mask, const String& ToDir, bool ToDiskette);
void PlayAlarm();

// --- Hand-over files -------------------------------------------------
// The three files, created by CommissioningRun and open for the whole run.
extern dos::TextFile ExtractFile;   // ZORVA.AZ
extern dos::TextFile LabelFile;     // ZORVA.ETI
extern dos::TextFile DeliveryFile;  // ZORVA.LS
void WriteExtract(const Text<12>& group);
void WriteLabels(const Text<12>& group);
void WriteDeliveryList();
Text<12> FormatFileName(Text<12>& name);
String TwoDigits(std::uint16_t n);

}  // namespace zorva
