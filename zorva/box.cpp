// The message box in the middle of the work window. One store for the window
// it covers, so only one box can be open at a time.
#include "dos/console.h"
#include "zorva/zorva.h"

namespace zorva {

namespace {

struct BoxCorners {
  std::uint8_t x1 = 1, y1 = 1, x2 = 80, y2 = 25;
};
BoxCorners SavedWindow;

}  // namespace

void OpenBox() {
  dos::WindowRect w = dos::CurrentWindow();
  SavedWindow = BoxCorners{static_cast<std::uint8_t>(w.x1), static_cast<std::uint8_t>(w.y1),
                           static_cast<std::uint8_t>(w.x2), static_cast<std::uint8_t>(w.y2)};
  dos::Window(22, 10, 56, 19);
  dos::Write('\a');
  // Every line is as wide as the window, so each wraps to the next row; the
  // window has a tenth row, so the bottom edge does not scroll it.
  dos::Write("╔═════════════════════════════════╗"_cp);
  for (int i = 0; i < 7; ++i) dos::Write("║                                 ║"_cp);
  dos::Write("╚═════════════════════[ ENTER ]═══╝"_cp);
  dos::Window(23, 11, 55, 18);
}

void CloseBox() {
  dos::Window(SavedWindow.x1, SavedWindow.y1, SavedWindow.x2, SavedWindow.y2);
  dos::ClrScr();
}

}  // namespace zorva
