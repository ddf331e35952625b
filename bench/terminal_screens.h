// The screens of the terminal-bytes benchmark, drawn on the DOS console; the
// same steps for our terminal console and for the ncurses peer.
#pragma once

#include <string>

#include "dos/console.h"
#include "dos/text.h"

namespace bench {

// A screen like the programs': blue ground, light red double frame, a header,
// a form of labels and grey fields, a status line.
inline void DrawForm() {
  dos::TextBackground(1);
  dos::TextColor(15);
  dos::ClrScr();
  dos::TextColor(12);
  dos::GotoXY(1, 1);
  dos::Write("\xC9" + std::string(78, '\xCD') + "\xBB");
  for (int row = 2; row <= 23; ++row) {
    dos::GotoXY(1, row);
    dos::Write("\xBA");
    dos::GotoXY(80, row);
    dos::Write("\xBA");
  }
  dos::GotoXY(1, 24);
  dos::Write("\xC8" + std::string(78, '\xCD') + "\xBC");
  dos::GotoXY(1, 4);
  dos::Write("\xCC" + std::string(78, '\xCD') + "\xB9");
  dos::TextColor(15);
  dos::GotoXY(3, 2);
  dos::Write("VELM EDV  Softwarekommissionierung V 1.0 (ZORVA)"_cp);
  const char* labels[] = {"Kundennummer",    "Firma",           "Zusatz",     "Straße",
                          "PLZ / Ort",       "Ansprechpartner", "Telefon",    "Telefax",
                          "Diskettenformat", "Lizenznummer",    "Version",    "Betriebssystem",
                          "Netzwerk",        "Bemerkung",       "Bearbeiter", "Datum"};
  for (int i = 0; i < 16; ++i) {
    dos::TextColor(7);
    dos::TextBackground(1);
    dos::GotoXY(4, 6 + i);
    dos::String label(dos::FromUtf8(labels[i]));
    dos::Write(label);
    dos::WriteBlanks(18 - label.Length());
    dos::Write(": ");
    dos::TextBackground(7);
    dos::TextColor(0);
    dos::WriteBlanks(40);
  }
  dos::TextBackground(1);
  dos::TextColor(12);
  dos::GotoXY(3, 23);
  dos::Write("Bitte die Kundendaten eingeben. Weiter mit Enter, Ende mit Esc."_cp);
  dos::GotoXY(26, 6);
}

// The worst case: every cell in other colours than its neighbour.
inline void DrawMotley() {
  for (int row = 1; row <= 24; ++row) {
    dos::GotoXY(1, row);
    for (int col = 1; col <= 80; ++col) {
      dos::TextColor((row + col) % 16);
      dos::TextBackground((row * 3 + col) % 8);
      dos::Write(static_cast<char>(col % 2 ? '\xB1' : 'a' + col % 26));
    }
  }
}

// The steps; after each, show.Step() lets the harness count what arrived.
// show.Flush() sends the screen, show.Garbled() says the terminal's picture
// is unknown (after a child program), so the next flush repaints it all.
template <class Show>
void RunSteps(Show& show) {
  show.Flush();
  show.Step();  // 0: start-up
  DrawForm();
  show.Flush();
  show.Step();  // 1: first paint of the form
  dos::TextBackground(7);
  dos::TextColor(0);
  dos::Write("4");
  show.Flush();
  show.Step();  // 2: one character typed into a field
  dos::TextBackground(1);
  dos::TextColor(14);
  dos::GotoXY(70, 12);
  dos::Write("X");
  dos::GotoXY(26, 7);
  show.Flush();
  show.Step();  // 3: one cell in other colours elsewhere, cursor moved
  show.Garbled();
  show.Step();  // 4: the hand-over itself is not counted
  show.Flush();
  show.Step();  // 5: full repaint of the form
  DrawMotley();
  show.Flush();
  show.Step();  // 6: the motley screen as a change
  show.Garbled();
  show.Step();  // 7
  show.Flush();
  show.Step();  // 8: full repaint of the motley screen
}

}  // namespace bench
