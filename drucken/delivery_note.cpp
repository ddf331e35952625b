// The delivery note: positions added by hand to ZORVA.LS, then two copies.

#include <climits>
#include <cstdio>

#include "dos/console.h"
#include "dos/journal.h"
#include "drucken/printing.h"
#include "screen/screen.h"

namespace drucken {

namespace {

dos::TextFile DeliveryList;  // ZORVA.LS
// Set by both opening functions and cleared on closing, so CloseDeliveryList can be called in
// either state and closes only an open file.
bool deliveryListOpen = false;

// Opening an open file closes it first (which puts appended lines on disk).
void CloseDeliveryList() {
  if (deliveryListOpen) DeliveryList.Close();
  deliveryListOpen = false;
}

void AppendDeliveryList() {
  CloseDeliveryList();
  DeliveryList.Assign("ZORVA.LS");
  DeliveryList.Append();
  deliveryListOpen = true;
}

void ResetDeliveryList() {
  CloseDeliveryList();
  DeliveryList.Assign("ZORVA.LS");
  DeliveryList.Reset();
  deliveryListOpen = true;
}

// Expects DeliveryList open for reading at its first line and leaves it at the end, so the caller
// has to reset it before another copy.
void PrintNoteCopy() {
  dos::String boxRule = Repeated(static_cast<char>(196), 25);  // "─"
  BlankLines(9);
  PaperPrinter.Write(Blanks(45));
  PaperPrinter.WriteLn("┌"_cp + boxRule + "┐"_cp);
  PaperPrinter.Write(Blanks(45));
  PaperPrinter.WriteLn("│ L I E F E R S C H E I N │"_cp);
  PaperPrinter.Write(Blanks(45));
  PaperPrinter.WriteLn("└"_cp + boxRule + "┘"_cp);
  for (int i = 2; i <= 5; ++i) {
    PaperPrinter.Write(Blanks(10));
    PaperPrinter.WriteLn(CustomerLines[i]);
  }
  PaperPrinter.WriteLn(Blanks(10));
  PaperPrinter.Write(Blanks(10));
  PaperPrinter.WriteLn(CustomerLines[6]);
  BlankLines(4);
  PaperPrinter.Write(Blanks(10));
  PaperPrinter.Write("Datum: ");
  PaperPrinter.Write(DateText());
  PaperPrinter.Write(Blanks(7));
  PaperPrinter.Write("Bezug: ");
  PaperPrinter.Write(CustomerLines[15]);
  PaperPrinter.Write(Blanks(7));
  PaperPrinter.Write("Bearbeiter: ");
  PaperPrinter.WriteLn(CustomerLines[16]);
  BlankLines(3);
  PaperPrinter.Write(Blanks(10));
  PaperPrinter.WriteLn("Sie erhalten anbei gemäß unseren Geschäftsbedingungen"_cp);
  BlankLines(2);
  // Tested after each line: an empty file still prints one (blank) position.
  do {
    dos::String line = DeliveryList.ReadLn();
    PaperPrinter.Write(Blanks(13));
    PaperPrinter.WriteLn(line);
  } while (!DeliveryList.Eof());
  PaperPrinter.Write("\f");
}

}  // namespace

// Accepts leading blanks, one sign and digits. Anything else makes the whole text 0 instead of a
// partial number: " 7" gives 7, but "7 " and "7x" give 0, as do an empty text and a lone sign.
long QuantityValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return 0;
  long value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return 0;
    // Tested before the multiplication, since signed overflow is undefined. With a LONG_MAX of
    // 2147483647, a value of 214748364 still takes the digit 7, while an 8 makes the result 0.
    if (value > (LONG_MAX - (c - '0')) / 10) return 0;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

dos::String PositionLine(std::string_view quantity, std::string_view designation) {
  char number[32];
  // Pads to two places so that the designations line up: "5" and "Kabel" give " 5 Kabel", "12"
  // gives "12 Kabel".
  std::snprintf(number, sizeof number, "%2ld", QuantityValue(quantity));
  dos::String line(number);
  line += ' ';
  line += designation;
  return line;
}

void EnterManualPositions() {
  dos::GotoXY(5, 7);
  dos::WriteLn("Der automatisch von ZORVA erstellte Lieferschein kann nun durch");
  dos::GotoXY(5, 8);
  dos::WriteLn("weitere Positionen manuell ergänzt werden. Die Eingabe wird"_cp);
  dos::GotoXY(5, 9);
  dos::WriteLn("durch Eingabe von ENTER (Leereingabe) abgeschlossen.");
  dos::GotoXY(7, 11);
  dos::WriteLn("Menge.........: ");
  dos::GotoXY(7, 12);
  dos::WriteLn("Bezeichnung...: ");

  dos::String preset = "1";
  dos::String quantity;
  dos::String designation;
  screen::EditField(28, 11, 2, preset, quantity);
  for (;;) {
    if (quantity == "0") quantity.Clear();
    if (quantity.empty()) break;
    // Opened before the designation is asked: a missing file stops here.
    AppendDeliveryList();
    preset.Clear();
    // The designation goes into ZORVA.LS as typed; the quantity only as
    // the number it reads as.
    screen::EditField(28, 12, 40, preset, designation, screen::FieldUse::kTextFile);
    if (designation.empty()) break;
    dos::String position = PositionLine(quantity, designation);
    DeliveryList.WriteLn(position);
    dos::JournalNote("positions", {{"lines", &position, 1}});
    preset = "1";
    screen::EditField(28, 11, 2, preset, quantity);
  }
  ResetDeliveryList();
}

void PrintDeliveryNote() {
  // ESC "C" 72: pages of 72 lines on the paper just loaded, instead of labels.
  if constexpr (!kTwoPrinters) PaperPrinter.Write("\033CH");
  EnterManualPositions();
  for (int copy = 1; copy <= 2; ++copy) {
    PrintNoteCopy();
    ResetDeliveryList();
  }
  // Leaves ZORVA.LS closed before PrintCustomerSheet opens it through a file variable of its own.
  CloseDeliveryList();
}

}  // namespace drucken
