// DRUCKEN's driver: printers, customer data, the order of the printing phases.

#include <cstdio>

#include "dos/console.h"
#include "dos/program.h"
#include "drucken/drucken.h"
#include "drucken/printing.h"
#include "screen/screen.h"

namespace drucken {

dos::String CustomerLines[kCustomerLineCount + 1];
dos::TextFile PaperPrinter;
namespace {
dos::TextFile SecondPrinter;  // LPT2, used by the two-printer edition only
}  // namespace
dos::TextFile& LabelPrinter = kTwoPrinters ? SecondPrinter : PaperPrinter;
char LastKey = 0;

std::string_view Blanks(int n) {
  static constexpr char kBlanks[] =
      "                                                                "
      "                                                                "
      "                                                                "
      "                                                                ";
  static_assert(sizeof kBlanks - 1 >= 255);
  if (n <= 0) return {};
  if (n > 255) n = 255;
  return std::string_view(kBlanks, static_cast<std::size_t>(n));
}

dos::String Repeated(char c, int n) {
  dos::String r;
  for (int i = 1; i <= n && i <= 255; ++i) r += c;
  return r;
}

dos::String DateTextOf(int year, int month, int day) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%d.%d.%d", day, month, year);
  return dos::String(buf);
}

dos::String TimeTextOf(int hour, int min, int sec) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%d:%02d:%02d", hour, min, sec);
  return dos::String(buf);
}

dos::String DateText() {
  int year = 0, month = 0, day = 0, dayOfWeek = 0;
  dos::GetDate(year, month, day, dayOfWeek);
  return DateTextOf(year, month, day);
}

dos::String TimeText() {
  int hour = 0, min = 0, sec = 0, hundredths = 0;
  dos::GetTime(hour, min, sec, hundredths);
  return TimeTextOf(hour, min, sec);
}

void BlankLines(int count) {
  for (int i = 1; i <= count; ++i) PaperPrinter.WriteLn();
}

namespace {

// One NUL to each printer of the edition, each a write of its own so that it
// reaches the device now; LPT2 only when LPT1 took its byte.
int ProbePrinters() {
  static constexpr std::string_view kNul("\0", 1);
  int result = PaperPrinter.TryWrite(kNul);
  if constexpr (kTwoPrinters) {
    if (result == 0) result = LabelPrinter.TryWrite(kNul);
  }
  return result;
}

}  // namespace

void WaitForPrinters() {
  if (ProbePrinters() == 0) return;
  dos::GotoXY(5, 7);
  if constexpr (kTwoPrinters) dos::WriteLn("Es sind nicht alle Drucker betriebsbereit");
  else dos::WriteLn("Der Drucker ist nicht betriebsbereit");
  // A failing probe waits the device timeout, so this loop does not spin;
  // Ctrl-Break still gets the operator out of it.
  dos::FlushScreen();
  do {
    dos::CheckBreak();
  } while (ProbePrinters() != 0);
  dos::GotoXY(5, 7);
  dos::WriteLn(Blanks(41));
}

void ReadCustomerFile() {
  dos::TextFile customerFile;
  customerFile.Assign("ZORVA.KUN");
  customerFile.Reset();
  for (int i = 1; i <= kCustomerLineCount; ++i) CustomerLines[i] = customerFile.ReadLn();
  customerFile.Close();
}

int DruckenMain() {
  screen::InitScreenUnit();
  dos::TextColor(15);
  dos::TextBackground(1);

  PaperPrinter.Assign("LPT1");
  PaperPrinter.Rewrite();
  if constexpr (kTwoPrinters) {
    LabelPrinter.Assign("LPT2");
    LabelPrinter.Rewrite();
  }
  WaitForPrinters();
  ReadCustomerFile();

  if constexpr (kTwoPrinters) {
    PrintLabels();
    PrintDeliveryNote();
    PrintCustomerSheet();
    LabelPrinter.Close();
    PaperPrinter.Close();
  } else {
    TestLabels();
    PrintLabels();
    dos::GotoXY(5, 8);
    dos::Write(Blanks(61));
    dos::GotoXY(5, 7);
    dos::String prompt = "Bitte Papier einlegen, weiter: Beliebige Taste drücken ..."_cp;
    dos::Write(prompt);
    dos::Write(Blanks(61 - prompt.Length()));
    LastKey = static_cast<char>(dos::ReadKey());
    PrintDeliveryNote();
    PrintCustomerSheet();
    PaperPrinter.Close();
  }
  return 0;
}

}  // namespace drucken
