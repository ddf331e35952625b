// EditField: one line of overwrite input in a fixed-width field.
//
// The field is blue on light grey while it is edited and white on blue when
// it is done; cells beyond the text show full stops. Enter and Tab end the
// input; there is no insert mode.
#include "screen/screen.h"

namespace screen {

namespace {

constexpr std::uint8_t kCtrlZ = 26;

void EditColours() {
  dos::TextColor(1);
  dos::TextBackground(7);
}

void NormalColours() {
  dos::TextColor(15);
  dos::TextBackground(1);
}

void WriteDots(int count) {
  for (int i = 0; i < count; ++i) dos::Write('.');
}

}  // namespace

void EditField(int column, int row, int width, dos::String& text, dos::String& result,
               FieldUse use) {
  const int savedX = dos::WhereX();
  const int savedY = dos::WhereY();

  dos::GotoXY(column, row);
  EditColours();
  WriteDots(width);
  dos::GotoXY(column, row);
  dos::Write(text);
  NormalColours();

  int position = text.Length() + 1;
  if (position > width) --position;
  dos::GotoXY(column + position - 1, row);

  bool done = false;
  while (!done) {
    std::uint8_t key = dos::ReadKey();
    if (key == dos::kKeyEnter || key == dos::kKeyTab) {
      done = true;
    } else if (key == dos::kKeyBackspace) {
      if (position > 1) {
        EditColours();
        // Standing more than one cell beyond the end, the text keeps all its
        // characters and only the cursor moves left: nothing is taken from
        // beyond the end of the text.
        text = text.Sub(1, position - 2) + text.Sub(position, 255);
        dos::GotoXY(column, row);
        dos::Write(text);
        WriteDots(width - text.Length());
        --position;
        dos::GotoXY(column + position - 1, row);
        NormalColours();
      } else {
        dos::Write('\a');
        NormalColours();
      }
    } else if (key == dos::kKeyExtended) {
      std::uint8_t scan = dos::ReadKey();
      if (scan == dos::kScanLeft) {
        if (position > 1) {
          --position;
          dos::GotoXY(column + position - 1, row);
        } else {
          dos::Write('\a');
        }
      } else if (scan == dos::kScanRight) {
        if (position < width) {
          ++position;
          dos::GotoXY(column + position - 1, row);
        } else {
          dos::Write('\a');
        }
      }
    } else if (key == kCtrlZ && use == FieldUse::kTextFile) {
      dos::Write('\a');  // refused like any other key the field cannot take
    } else {
      EditColours();
      if (position > width) {
        dos::Write('\a');
      } else {
        if (position > text.Length()) {
          // Beyond the text the character goes right after its end, not into
          // the cell under the cursor.
          dos::GotoXY(column + text.Length(), row);
          text += static_cast<char>(key);
          dos::Write(static_cast<char>(key));
          position = text.Length();
        } else {
          text[position] = static_cast<char>(key);
          dos::GotoXY(column + position - 1, row);
          dos::Write(static_cast<char>(key));
        }
        if (position < width) {
          ++position;
        } else if (width > 1) {
          dos::Write('\a');
        }
        dos::GotoXY(column + position - 1, row);
      }
      NormalColours();
    }
  }

  dos::GotoXY(column, row);
  NormalColours();
  WriteDots(width);
  dos::GotoXY(column, row);
  dos::Write(text);
  text = StripTrailingBlanks(text);
  result = text;
  dos::GotoXY(savedX, savedY);
}

}  // namespace screen
