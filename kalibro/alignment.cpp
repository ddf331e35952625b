// The label alignment tool: its own screen (it has no frame of the screen
// unit), the page-length command and one test label per key.

#include "dos/console.h"
#include "dos/files.h"
#include "dos/text.h"
#include "drucken/test_label.h"
#include "kalibro/kalibro.h"

namespace kalibro {
namespace {

constexpr int kYellow = 14;
constexpr int kWhite = 15;
constexpr int kBlue = 1;

dos::TextFile LabelPrinter;
char LastKey = 0;

void IndentedLine(std::string_view text) {
  dos::WriteBlanks(8);
  dos::WriteLn(text);
}

void DrawScreen() {
  dos::TextColor(kYellow);
  dos::TextBackground(kBlue);
  dos::ClrScr();
  for (int row = 1; row <= 4; ++row) dos::WriteLn();
  IndentedLine("VELM EDV");
  IndentedLine("Softwarekommissionierung V 1.0 (ZORVA)");
  dos::WriteLn();
  IndentedLine("Hilfsprogramm: KALIBRO");
  IndentedLine("--------------------------------------");
  dos::WriteLn();
  dos::TextColor(kWhite);
  IndentedLine("Mit diesem Tool kann die Etikettenbahn im dedizierten");
  IndentedLine("Etikettendrucker von DRUCKEN ausgerichtet werden.");
  dos::WriteLn("   ");
  IndentedLine("Durch Drücken einer beliebigen Taste wird eine Etikette"_cp);
  IndentedLine("ausgedruckt. Diese kann dann justiert und erneut bedruckt");
  IndentedLine("werden.");
  dos::WriteLn("   ");
  dos::TextColor(kYellow);
  IndentedLine("KALIBRO wird verlassen durch Eingabe von X.");
  dos::WriteLn("   ");
}

// Only a to z: the key code of an umlaut stays as it is.
char UpCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

int KalibroMain() {
  DrawScreen();
  LabelPrinter.Assign("LPT2");
  LabelPrinter.Rewrite();
  // Page length of one label: from here on a form feed moves to the next one.
  static constexpr char kPageLength[] = {27, 'C', 8};
  LabelPrinter.Write(std::string_view(kPageLength, sizeof kPageLength));
  do {
    drucken::PrintTestLabel(LabelPrinter);
    LastKey = static_cast<char>(dos::ReadKey());
  } while (UpCase(LastKey) != 'X');
  return 0;
}

}  // namespace kalibro
