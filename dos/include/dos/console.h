// The PC text console, keyboard and speaker, as the programs used them.
//
// Video memory of 80 x 25 cells (CP437 character, attribute); a text window
// given by its 1-based screen corners; a cursor relative to that window; the
// current attribute (background * 16 + text colour, + 128 for blink).
//
//  - Making a window current or clearing it homes the cursor to (1,1).
//  - A cursor move outside the window is ignored.
//  - After a character written into the window's last column the cursor moves
//    at once to the start of the next row; past the last row the window
//    scrolls up one row (the new row in the current attribute).
//  - BEL (7) writes nothing and sounds the bell; CR moves to column 1, LF one
//    row down (scrolling at the bottom), BS one column left (not past column
//    1). Every other byte is a glyph.
//  - A background above 7 is taken modulo 8; a text colour above 15 modulo 16
//    with blink.
//
// Keyboard: ReadKey returns one code per call without echo; a key without a
// character code gives 0 and then its scan code (left 75, right 77, up 72,
// down 80, Home 71, End 79, PgUp 73, PgDn 81, Ins 82, Del 83, F1-F10 59-68,
// F11 133, F12 134). Waiting never spins: it blocks in this layer.
//
// Ctrl-Break (Ctrl-C on the terminal, SIGINT, byte 3 or the end of the input
// in headless mode) is noticed at the next console or keyboard operation: the
// keyboard buffer is emptied, "^C" and a line end are written and the program
// ends with exit code 255 (through dos::Halt).
//
// The backend is chosen by InitConsole(): the terminal when standard input is
// a terminal, headless when DOS_CONSOLE=headless (keys are the bytes of
// standard input, already DOS codes; delays are not waited).
#pragma once

#include <cstdint>
#include <string_view>

#include "dos/ctrl_break.h"
#include "dos/text.h"

namespace dos {

inline constexpr int kScreenCols = 80;
inline constexpr int kScreenRows = 25;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 7;
  bool operator==(const Cell&) const = default;
};

// Starts the console backend. Ends the process with a message on standard
// error and exit code 1 when neither a terminal nor DOS_CONSOLE=headless is
// given, or when the terminal is smaller than 80 x 25.
void InitConsole();
// Gives the terminal back (cooked mode, cursor below the picture). Safe to call
// more than once; also run at exit and on SIGTERM/SIGHUP.
void RestoreConsole();

// --- Window, cursor, colours -------------------------------------------------
void Window(int x1, int y1, int x2, int y2);  // ignored when the corners are off screen
void ClrScr();                                // clears the window in the current attribute
void GotoXY(int col, int row);                // window-relative; outside the window ignored
int WhereX();
int WhereY();
void TextColor(int colour);
void TextBackground(int colour);
std::uint8_t TextAttr();
void SetTextAttr(std::uint8_t attr);
// The current window's corners in screen coordinates.
struct WindowRect {
  int x1, y1, x2, y2;
};
WindowRect CurrentWindow();

// --- Writing -----------------------------------------------------------------
void Write(std::string_view cp437);
void Write(char c);
template <std::size_t N>
void Write(const Text<N>& t) {
  Write(t.view());
}
void WriteLn(std::string_view cp437 = {});
template <std::size_t N>
void WriteLn(const Text<N>& t) {
  WriteLn(t.view());
}
// Writes n blanks.
void WriteBlanks(int n);

// --- Keyboard ----------------------------------------------------------------
// Codes ReadKey returns: a key with a character code gives it; a key without
// one gives kKeyExtended and then its scan code.
inline constexpr std::uint8_t kKeyExtended = 0;
inline constexpr std::uint8_t kKeyBackspace = 8;
inline constexpr std::uint8_t kKeyTab = 9;
inline constexpr std::uint8_t kKeyEnter = 13;
inline constexpr std::uint8_t kKeyEscape = 27;
// Scan codes after kKeyExtended.
inline constexpr std::uint8_t kScanUp = 72;
inline constexpr std::uint8_t kScanLeft = 75;
inline constexpr std::uint8_t kScanRight = 77;
inline constexpr std::uint8_t kScanDown = 80;

bool KeyPressed();       // a key is waiting (does not block)
std::uint8_t ReadKey();  // one code, no echo; blocks until a key comes
// Reads a line with echo at the cursor: Backspace removes the last typed
// character from line and screen, Enter ends the line and writes a line end.
// At most 255 characters are kept.
String ReadLn();

// --- Speaker and time --------------------------------------------------------
void Bell();
void Sound(int hz);
void NoSound();
void Delay(int ms);

// --- Video memory ------------------------------------------------------------
Cell ScreenCell(int col, int row);  // screen coordinates, 1-based
// Sends what changed to the terminal now (the backends also do it by themselves
// before every wait, delay, child start and exit).
void FlushScreen();

// Ctrl-Break (RaiseBreak, CheckBreak, BreakPending): dos/ctrl_break.h.

}  // namespace dos
