// What the layers below the console ask of it: to act on a raised break, and
// to show a screen that changed. The console fills the hooks in when it is
// linked, so that the printers and the file services reach base only.
#pragma once

namespace dos::detail {

struct ConsoleHooks {
  void (*actOnBreak)() = nullptr;    // a break is raised: show it, end the program
  void (*flushPending)() = nullptr;  // send the screen if it changed
};
void SetConsoleHooks(ConsoleHooks hooks);

// The break is dropped without acting on it (a console reset, or acting on it).
void ClearBreak();

// Sends the screen to the terminal if something changed since the last flush.
// The file services call it before they start work that may take a while, so
// that a status message written just before is visible meanwhile.
void FlushPending();

}  // namespace dos::detail
