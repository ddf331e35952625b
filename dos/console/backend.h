// Inside the console: the video state and the backends that show it.
//
// console.cpp owns the video state (cells, window, cursor, attribute) and the
// rules of writing; a backend only shows the cells and delivers key codes.
// The video state lives in shared memory that a child of the suite inherits
// (DOS_VIDEO_FD), so the child starts on its parent's screen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dos/console.h"

namespace dos::detail {

struct VideoState {
  std::uint32_t magic;
  Cell cells[kScreenRows][kScreenCols];
  int cursorX, cursorY;  // screen coordinates, 1-based
  std::uint8_t attr;
};

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // Show the video state (only what changed since the last call, where the
  // backend can tell).
  virtual void Flush(const VideoState& v) = 0;
  // A key code is waiting. Never blocks.
  virtual bool KeyAvailable() = 0;
  // The next key code in DOS form (0 then scan code for extended keys);
  // blocks without spinning. -1 when the input has ended, -2 when a signal
  // interrupted the wait (the console then looks at a raised break and asks
  // again).
  virtual int ReadCode() = 0;
  // Drops every waiting key code.
  virtual void DropKeys() = 0;
  virtual void Bell() = 0;
  virtual void Sound(int hz) = 0;
  virtual void NoSound() = 0;
  virtual void Delay(int ms) = 0;
  // Around a child program: give the terminal away and take it back. After
  // the child the backend repaints in full at the next flush.
  virtual void BeforeChild() = 0;
  virtual void AfterChild() = 0;
  // Leave the terminal as the shell expects it. Called more than once.
  virtual void Restore() = 0;
};

// A backend with no screen, no speaker and no terminal: nothing is shown,
// sounded, waited for or given away; only the keys are its own (the
// headless console and the test library's).
class SilentBackend : public ConsoleBackend {
 public:
  void Flush(const VideoState&) override {}
  void Bell() override {}
  void Sound(int) override {}
  void NoSound() override {}
  void Delay(int) override {}
  void BeforeChild() override {}
  void AfterChild() override {}
  void Restore() override {}
};

// The terminal backend (terminal.cpp). Prints a message and ends the process
// with exit code 1 when the terminal cannot be used (smaller than 80 x 25, no
// terminfo entry).
std::unique_ptr<ConsoleBackend> MakeTerminalBackend(bool inheritedScreen);

// The headless backend: key codes are the bytes of file descriptor fd, read
// one at a time; delays are not waited.
std::unique_ptr<ConsoleBackend> MakeHeadlessBackend(int fd);

// A fresh console on the given backend, for in-process runs (the test
// library): every cell a blank in light grey on black, the whole screen the
// window, cursor (1,1), attribute 7, no break raised, the sound log empty.
void ResetConsole(std::unique_ptr<ConsoleBackend> backend);
// The speaker events since the console started or was reset: "bell",
// "sound 262", "nosound", "delay 100".
const std::vector<std::string>& SoundLog();

// The running backend and video state (for the program start in files).
ConsoleBackend* CurrentBackend();
VideoState* CurrentVideo();
// File descriptor of the shared video memory, inherited by children.
int VideoFd();
// hook runs whenever the program is about to wait for a key: the file
// services let go of a diskette drive's device then, so that the operator
// may change the diskette.
void OnKeyWait(void (*hook)());

}  // namespace dos::detail
