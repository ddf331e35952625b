// The screen unit: frame, status line, any-key prompt and the field editor,
// shared by ZORVA and DRUCKEN.
#pragma once

#include "dos/console.h"
#include "dos/text.h"

namespace screen {

using dos::StripTrailingBlanks;

// The program title in the frame header.
extern dos::Text<70> PRGNAME;

// Runs once at program start, after the console: background blue, text colour
// as found, PRGNAME its initial value.
void InitScreenUnit();

// The double-line frame over the whole screen, header with PRGNAME; leaves the
// work window (3,6)-(78,21) current, white on blue.
void DrawFrame();
// Centred message in the status line (row 23), light red; window, cursor and
// background as before, text colour 15 afterwards.
void ShowStatus(std::string_view text);
// The same on the caller's own scratch text (at most 75 characters), which
// receives the leading blanks and holds the text as displayed.
void ShowStatusInPlace(dos::String& text);
void ClearStatus();
// "Weiter: Beliebige Taste drücken ...", one key code taken, status cleared.
void WaitAnyKey();
// Whole screen, light grey on black, cleared.
void ResetScreen();

// What a field's value goes into. A value written to a text file takes no
// Ctrl-Z (26): it would end the file there for every later reader.
enum class FieldUse { kAny, kTextFile };

// One line of input in a fixed-width field; see editor.cpp.
void EditField(int column, int row, int width, dos::String& text, dos::String& result,
               FieldUse use = FieldUse::kAny);

}  // namespace screen
