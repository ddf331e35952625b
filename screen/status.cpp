// The status line in row 23 and the any-key prompt.
#include "screen/screen.h"

namespace screen {

namespace {

// A status text never exceeds 75 characters: written from the first column of
// the 77-column status window it cannot wrap or scroll the one-line window.
constexpr int kStatusWidth = 75;

struct SavedPlace {
  dos::WindowRect win;
  int x, y;
};

SavedPlace Remember() { return SavedPlace{dos::CurrentWindow(), dos::WhereX(), dos::WhereY()}; }

void Restore(const SavedPlace& p) {
  dos::Window(p.win.x1, p.win.y1, p.win.x2, p.win.y2);
  dos::GotoXY(p.x, p.y);
}

void Display(dos::String& text) {
  SavedPlace place = Remember();
  dos::Window(2, 23, 78, 23);
  text = text.Sub(1, kStatusWidth);
  int n = static_cast<int>((80.0 - text.Length()) / 2.0);
  for (int i = 0; i < n; ++i) {
    text = " " + text;
    text = text.Sub(1, kStatusWidth);
  }
  dos::TextColor(12);
  dos::ClrScr();
  dos::Write(text);
  dos::TextColor(15);
  Restore(place);
}

}  // namespace

void ShowStatus(std::string_view text) {
  dos::String copy(text.substr(0, kStatusWidth));
  Display(copy);
}

void ShowStatusInPlace(dos::String& text) { Display(text); }

void ClearStatus() {
  SavedPlace place = Remember();
  dos::Window(2, 23, 78, 23);
  dos::ClrScr();
  Restore(place);
}

void WaitAnyKey() {
  ShowStatus("Weiter: Beliebige Taste drücken ..."_cp);
  // Exactly one code: of a two-code key the scan code stays pending.
  dos::ReadKey();
  ClearStatus();
}

}  // namespace screen
