// The hand-over files for DRUCKEN: the extract ZORVA.AZ, the label records
// ZORVA.ETI and the delivery note data ZORVA.LS.
#include <string>

#include "dos/program.h"
#include "zorva/zorva.h"

namespace zorva {

dos::TextFile ExtractFile;
dos::TextFile LabelFile;
dos::TextFile DeliveryFile;

namespace {

// Place of the next entry on the current line of the file list: 1 to 3.
std::int16_t ExtractColumn = 1;

String Number(long n) { return String(std::to_string(n)); }

// Closed and opened again by its bare name, positioned at the end: the file is
// found in the current directory, which is the program directory by now.
void ReopenForAppend(dos::TextFile& f) {
  f.Close();
  f.Append();
}

void WriteExtractEntry(const dos::SearchRec& rec) {
  dos::DateTime t = dos::UnpackTime(rec.time);
  Text<12> name = rec.name;
  String entry = "   " + FormatFileName(name) + "  ";
  entry += TwoDigits(static_cast<std::uint16_t>(t.day));
  entry += ".";
  entry += TwoDigits(static_cast<std::uint16_t>(t.month));
  entry += ".";
  entry += TwoDigits(static_cast<std::uint16_t>(t.year));
  entry += "  ";
  entry += TwoDigits(static_cast<std::uint16_t>(t.hour));
  entry += ":";
  entry += TwoDigits(static_cast<std::uint16_t>(t.min));
  entry += ":";
  entry += TwoDigits(static_cast<std::uint16_t>(t.sec));
  if (ExtractColumn < 3) {
    entry += "   │"_cp;
    ExtractFile.Write(entry);
    ++ExtractColumn;
  } else {
    entry += "  ";
    ExtractFile.WriteLn(entry);
    ExtractColumn = 1;
  }
}

}  // namespace

Text<12> FormatFileName(Text<12>& name) {
  for (int i = 1; i <= name.Length(); ++i)
    if (name[i] >= 'a' && name[i] <= 'z') name[i] = static_cast<char>(name[i] - 'a' + 'A');
  int p = name.Pos('.');
  String base;
  String ext;
  if (p > 0) {
    base = name.Sub(1, p - 1);
    for (int i = 0; i < 9 - p; ++i) base += ' ';
    ext = name.Sub(p + 1, 255);
  } else {
    base = name;
    while (base.Length() < 8) base += ' ';
  }
  while (ext.Length() < 3) ext += ' ';
  return Text<12>(base + "." + ext);
}

String TwoDigits(std::uint16_t n) {
  String s = Number(n);
  if (s.Length() == 1) s = "0" + s;
  return s;
}

void WriteExtract(const Text<12>& group) {
  ExtractColumn = 1;
  ReopenForAppend(ExtractFile);
  ExtractFile.WriteLn("Programmgruppe: " + group + "(" + Number(DiskCount) + "  Disketten)");
  ExtractFile.WriteLn("---------------");
  ExtractFile.WriteLn();
  dos::SearchRec rec;
  String pattern = WorkPath() + "\\ZV2\\*.*";
  if (dos::TryFindFirst(pattern, dos::kArchive, rec) == 0) {
    do {
      WriteExtractEntry(rec);
    } while (dos::TryFindNext(rec) == 0);
  }
  ExtractFile.WriteLn();
  ExtractFile.WriteLn();
  ExtractFile.WriteLn();
}

void WriteLabels(const Text<12>& group) {
  ReopenForAppend(LabelFile);
  for (int i = 1; i <= DiskCount; ++i) {
    LabelFile.WriteLn(group);
    LabelFile.WriteLn("Diskette " + Number(i) + " von " + Number(DiskCount));
    LabelFile.WriteLn("\x0C");
  }
  DiskCount = 0;
}

void WriteDeliveryList() {
  String count = Number(TotalDisks);
  if (count.Length() < 2) count = " " + count;
  DeliveryFile.WriteLn(count + " Disketten mit folgendem Inhalt:");
  for (int k = 1; k <= kCatalogueRows; ++k)
    if (ModuleCatalogue[k].Selected == 1) DeliveryFile.WriteLn("   *  " + ModuleCatalogue[k].Title);
}

}  // namespace zorva
