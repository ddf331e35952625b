// SelectModules: the catalogue names in a grid of five columns of ten; the
// operator marks modules with "+" and leaves with Esc.
#include "dos/console.h"
#include "zorva/zorva.h"

namespace zorva {

namespace {

bool IsEmptyRow(int k) { return ModuleCatalogue[k].Name == "        "; }

void DrawRow(int k, bool underCursor) {
  const ModuleEntry& m = ModuleCatalogue[k];
  bool marked = m.Selected == 1;
  dos::TextBackground(underCursor ? 7 : 1);
  if (marked) {
    dos::TextColor(15);
  } else {
    dos::TextColor(underCursor ? 1 : 7);
  }
  dos::GotoXY(m.ScreenCol - 2, m.ScreenRow);
  dos::Write(marked ? "√ "_cp : dos::String("  "));
  dos::Write(m.Name);
}

void Beep() { dos::Write('\a'); }

}  // namespace

void SelectModules() {
  dos::ClrScr();
  for (int k = 1; k <= kCatalogueRows; ++k) {
    ModuleCatalogue[k].ScreenCol = 15 * ((k - 1) / 10) + 8;
    ModuleCatalogue[k].ScreenRow = ((k - 1) % 10) + 4;
  }
  dos::TextColor(7);
  dos::TextBackground(1);
  for (int k = 1; k <= kCatalogueRows; ++k) {
    dos::GotoXY(ModuleCatalogue[k].ScreenCol, ModuleCatalogue[k].ScreenRow);
    dos::Write(ModuleCatalogue[k].Name);
  }

  int cursor = 1;
  screen::ShowStatus("Auswahl mit Cursortasten, Markieren mit [+], Fertig: [ESC]");
  bool esc = false;
  while (!esc) {
    // The cursor falls back to the nearest filled row above, but never past
    // row 1: with an empty catalogue it stays on the empty first row.
    while (cursor > 1 && IsEmptyRow(cursor)) --cursor;
    int k = cursor;
    DrawRow(k, true);
    dos::GotoXY(ModuleCatalogue[k].ScreenCol - 2, ModuleCatalogue[k].ScreenRow);

    std::uint8_t key = dos::ReadKey();
    if (key == dos::kKeyEscape) {
      esc = true;
    } else if (key == '+') {
      if (IsEmptyRow(k)) {
        Beep();  // an empty row cannot be ordered
      } else {
        ModuleCatalogue[k].Selected = ModuleCatalogue[k].Selected == 1 ? 0 : 1;
        if (cursor < kCatalogueRows) ++cursor;
      }
    } else if (key == dos::kKeyExtended) {
      std::uint8_t scan = dos::ReadKey();
      switch (scan) {
        case dos::kScanLeft:
          if (cursor > 10) cursor -= 10;
          else Beep();
          break;
        case dos::kScanRight:
          if (cursor <= 40) cursor += 10;
          else Beep();
          break;
        case dos::kScanUp:
          if (cursor > 1) --cursor;
          else Beep();
          break;
        case dos::kScanDown:
          if (cursor < kCatalogueRows) ++cursor;
          else Beep();
          break;
        default:
          break;
      }
    }
    DrawRow(k, false);
  }

  // Cleared in the colours of the row drawn last, white or light grey on blue.
  dos::ClrScr();
  dos::GotoXY(1, 1);
  for (int k = 1; k <= kCatalogueRows; ++k)
    if (ModuleCatalogue[k].Selected == 1) NoModuleSelected = false;
}

}  // namespace zorva
