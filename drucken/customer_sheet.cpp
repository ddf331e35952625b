// The customer information sheet: customer data, delivery scope, file list.

#include "drucken/printing.h"

namespace drucken {

namespace {

constexpr int kCopies = kTwoPrinters ? 2 : 1;
constexpr int kFileListMargin = kTwoPrinters ? 9 : 10;
constexpr int kClosingFormFeeds = kTwoPrinters ? 2 : 1;

// SI selects condensed print, DC2 ends it.
constexpr std::string_view kCondensed = "\x0f";
constexpr std::string_view kCondensedOff = "\x12";

// blanks, caption, value: a line of its own.
void Line(int blanks, std::string_view caption, std::string_view value = {}) {
  PaperPrinter.Write(Blanks(blanks));
  PaperPrinter.Write(caption);
  PaperPrinter.WriteLn(value);
}

void PrintHeading() {
  // The 25 rule characters equal the width between the side bars of the title line, so the corners
  // meet the bars; a longer title needs a higher count.
  dos::String boxRule = Repeated(static_cast<char>(196), 25);  // "─"
  BlankLines(5);
  Line(45, "┌"_cp + boxRule + "┐"_cp);
  Line(45, "│ K u n d e n - I n f o   │"_cp);
  Line(45, "└"_cp + boxRule + "┘"_cp);
}

// Blanks and caption add up to 29 or, for the technical and processing data, to 53, so the values
// line up in columns 30 and 54: 10 + 19 for the licence number, 19 + 10 for the telephone, 34 + 19
// for a port. The indexes are line numbers of ZORVA.KUN, so ReadCustomerFile must have run.
void PrintCustomerData() {
  // Both captions are 24 characters long, which keeps the value in column 54 in either edition.
  constexpr std::string_view kIdentifierCaption =
      kTwoPrinters ? "Typ...................: " : "Kennung...............: ";
  Line(10, "Lizenznr/Kundennr: ", CustomerLines[1]);
  Line(10, "");
  Line(10, "Kundenanschrift:   ", CustomerLines[2]);
  PaperPrinter.Write(Blanks(10));
  PaperPrinter.Write(Repeated('-', 16));
  PaperPrinter.Write(Blanks(3));
  PaperPrinter.Write(CustomerLines[3]);
  PaperPrinter.Write(" ");
  PaperPrinter.WriteLn(CustomerLines[4]);
  Line(29, "", CustomerLines[5]);
  Line(29, "", CustomerLines[6]);
  Line(19, "Telefon:  ", CustomerLines[7]);
  Line(19, "Telefax:  ", CustomerLines[8]);
  Line(10, "");
  Line(10, "Technische Daten:  Ausgabegerät..........: "_cp, CustomerLines[11]);
  Line(10, Repeated('-', 17) + "       an Port..........: ", CustomerLines[13]);
  Line(29, "Eingabegerät..........: "_cp, CustomerLines[12]);
  Line(34, "an Port..........: ", CustomerLines[14]);
  Line(29, "Diskettenformat.......: ", CustomerLines[9]);
  Line(29, kIdentifierCaption, CustomerLines[10]);
  Line(10, "");
  Line(10, "Bearbeitung:       Letzte Bearbeitung....: ", DateText());
  Line(10, Repeated('-', 12) + Blanks(31), TimeText());
  Line(29, "durch.................: ", CustomerLines[16]);
  Line(10, "");
  Line(10, "");
}

// Every line of ZORVA.LS starts in column 28, the first two beside the
// heading and its underline.
void PrintDeliveryScope() {
  dos::TextFile deliveryList;
  deliveryList.Assign("ZORVA.LS");
  deliveryList.Reset();
  Line(10, "Lieferumfang:    ", deliveryList.ReadLn());
  // The first line is read without an end test, so the heading prints even for an empty list. The
  // underline is printed either way; the test decides only whether text follows it.
  if (!deliveryList.Eof()) Line(10, Repeated('-', 13) + Blanks(4), deliveryList.ReadLn());
  else Line(10, Repeated('-', 13) + Blanks(6));
  while (!deliveryList.Eof()) Line(27, "", deliveryList.ReadLn());
  deliveryList.Close();
}

// The margin at normal width, the file line condensed (it is 121 characters).
void PrintFileList() {
  dos::TextFile extract;
  extract.Assign("ZORVA.AZ");
  extract.Reset();
  while (!extract.Eof()) {
    dos::String line = extract.ReadLn();
    PaperPrinter.Write(Blanks(kFileListMargin));
    PaperPrinter.Write(kCondensed);
    PaperPrinter.Write(line);
    // Condensed print is switched off before the line ends, so the margin of the next line is at
    // normal width again.
    PaperPrinter.WriteLn(kCondensedOff);
  }
  extract.Close();
}

}  // namespace

// Runs after PrintDeliveryNote, which adds the typed positions to ZORVA.LS and closes it. Both
// list files are opened anew for each copy, so each copy starts at their first lines.
void PrintCustomerSheet() {
  for (int copy = 1; copy <= kCopies; ++copy) {
    PrintHeading();
    PrintCustomerData();
    PrintDeliveryScope();
    BlankLines(2);
    Line(10, "Im Einzelnen handelt es sich dabei um die folgenden Dateien:");
    Line(10, Repeated('-', 60));
    PrintFileList();
    for (int i = 1; i <= kClosingFormFeeds; ++i) PaperPrinter.Write("\f");
  }
}

}  // namespace drucken
