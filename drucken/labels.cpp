// The label strip: test labels, one label per diskette, the address labels and
// the summary label.

#include "dos/console.h"
#include "drucken/printing.h"
#include "drucken/test_label.h"

namespace drucken {

namespace {

// ESC "C" 8: a page of eight lines, i.e. one label, starting here.
constexpr std::string_view kLabelPageLength = "\033C\010";
constexpr std::string_view kFormFeed = "\f";

constexpr int kDiskMargin = kTwoPrinters ? 9 : 7;
constexpr int kSummaryMargin = kTwoPrinters ? 8 : 7;
constexpr int kAddressMargin = 7;
constexpr int kRuleIndent = kTwoPrinters ? 8 : 7;
constexpr int kRuleLength = kTwoPrinters ? 23 : 26;

char UpCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

void WritePadded(int col, int row, std::string_view text, int width) {
  dos::GotoXY(col, row);
  dos::Write(text);
  dos::Write(Blanks(width - static_cast<int>(text.size())));
}

// Margin and text as separate writes: a line of 255 characters keeps all of
// them behind the margin.
void MarginLine(dos::TextFile& channel, int margin, std::string_view text) {
  channel.Write(Blanks(margin));
  channel.WriteLn(text);
}

void PrintDiskLabel(const dos::String& groupText, const dos::String& diskText,
                    const dos::String& closingText) {
  for (int i = 1; i <= 3; ++i) LabelPrinter.WriteLn();
  MarginLine(LabelPrinter, kDiskMargin, groupText);
  MarginLine(LabelPrinter, kDiskMargin, diskText);
  LabelPrinter.Write(Blanks(kRuleIndent));
  LabelPrinter.WriteLn(Repeated('-', kRuleLength));
  LabelPrinter.Write(Blanks(kDiskMargin));
  LabelPrinter.Write(DateText());
  LabelPrinter.Write("     #");
  LabelPrinter.Write(CustomerLines[1]);
  LabelPrinter.WriteLn("#");
  // Normally the form feed of the record; whatever it is goes out unchanged.
  LabelPrinter.Write(closingText);
}

void PrintAddressLabel(dos::TextFile& channel) {
  channel.WriteLn();
  channel.WriteLn(" ");
  for (int i = 2; i <= 5; ++i) MarginLine(channel, kAddressMargin, CustomerLines[i]);
  channel.Write(Blanks(kAddressMargin));
  channel.Write(CustomerLines[6]);
  channel.Write(kFormFeed);
}

void PrintSummaryLabel() {
  constexpr std::string_view kIdentifierCaption = kTwoPrinters ? "Dongle-Typ : " : "Kennung    : ";
  LabelPrinter.WriteLn();
  LabelPrinter.WriteLn(" ");
  MarginLine(LabelPrinter, kSummaryMargin, CustomerLines[3]);
  MarginLine(LabelPrinter, kSummaryMargin, CustomerLines[4]);
  LabelPrinter.Write(Blanks(kSummaryMargin));
  LabelPrinter.Write("Disk-Format: ");
  LabelPrinter.WriteLn(CustomerLines[9]);
  LabelPrinter.Write(Blanks(kSummaryMargin));
  LabelPrinter.Write(kIdentifierCaption);
  LabelPrinter.WriteLn(CustomerLines[10]);
  LabelPrinter.Write(Blanks(kSummaryMargin));
  LabelPrinter.Write(DateText());
  LabelPrinter.Write(" / ");
  LabelPrinter.WriteLn(CustomerLines[16]);
  LabelPrinter.Write(kFormFeed);
}

}  // namespace

void TestLabels() {
  WritePadded(5, 7, "Bitte Etiketten einlegen. Testdruck mit beliebiger Taste,", 61);
  WritePadded(5, 8, "weiter mit X...", 61);
  LastKey = static_cast<char>(dos::ReadKey());
  // The page length only now, once the strip is in.
  LabelPrinter.Write(kLabelPageLength);
  while (UpCase(LastKey) != 'X') {
    PrintTestLabel(LabelPrinter);
    LastKey = static_cast<char>(dos::ReadKey());
  }
}

void PrintLabels() {
  LabelPrinter.Write(kLabelPageLength);
  dos::TextFile labelFile;
  labelFile.Assign("ZORVA.ETI");
  labelFile.Reset();
  dos::String groupText = labelFile.ReadLn();
  // The end is tested only after a record: an empty file still gives one label.
  do {
    dos::String diskText = labelFile.ReadLn();
    dos::String closingText = labelFile.ReadLn();
    PrintDiskLabel(groupText, diskText, closingText);
    groupText = labelFile.ReadLn();
  } while (!labelFile.Eof());

  if constexpr (kTwoPrinters) {
    PrintSummaryLabel();
    PrintAddressLabel(PaperPrinter);
    PrintAddressLabel(PaperPrinter);
    LabelPrinter.Write(kFormFeed);
  } else {
    PrintAddressLabel(LabelPrinter);
    PrintAddressLabel(LabelPrinter);
    PrintSummaryLabel();
    LabelPrinter.Write(kFormFeed);
  }
  labelFile.Close();
}

}  // namespace drucken
