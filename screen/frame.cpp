// The fixed screen of the commissioning program: frame, header and the final
// reset to grey on black.
#include "screen/screen.h"

namespace screen {

dos::Text<70> PRGNAME;

void InitScreenUnit() {
  dos::TextBackground(1);
  PRGNAME = "** Programmnamen der Variablen PRGNAME zuweisen! **";
}

namespace {

void WriteRepeated(std::string_view ch, int count) {
  for (int i = 0; i < count; ++i) dos::Write(ch);
}

}  // namespace

void DrawFrame() {
  dos::TextBackground(1);
  dos::ClrScr();
  dos::TextColor(12);

  // The corner in column 80 wraps the cursor to the next row by itself.
  dos::Write("╔"_cp);
  WriteRepeated("═"_cp, 78);
  dos::Write("╗"_cp);
  for (int row = 2; row <= 23; ++row) {
    dos::Write("║"_cp);
    dos::GotoXY(80, row);
    dos::Write("║"_cp);
  }
  // Row 25 exists, so the last corner wraps without scrolling.
  dos::Write("╚"_cp);
  WriteRepeated("═"_cp, 78);
  dos::Write("╝"_cp);

  dos::GotoXY(1, 5);
  dos::Write("╠"_cp);
  WriteRepeated("═"_cp, 78);
  dos::Write("╣"_cp);

  dos::GotoXY(1, 22);
  dos::Write("╟"_cp);
  WriteRepeated("─"_cp, 78);
  dos::Write("╢"_cp);

  dos::TextColor(15);
  dos::GotoXY(5, 3);
  dos::Write("VELM EDV - ");
  dos::Write(PRGNAME);

  dos::Window(3, 6, 78, 21);
  dos::TextColor(15);
}

void ResetScreen() {
  dos::Window(1, 1, 80, 25);
  dos::TextColor(7);
  dos::TextBackground(0);
  dos::ClrScr();
}

}  // namespace screen
