// The console: video memory, window, cursor, colours, keyboard and speaker.
// The rules of writing live here; the backends only show cells and deliver
// key codes.

#include "dos/console.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dos/base/console_hooks.h"
#include "dos/console/backend.h"
#include "dos/runtime_error.h"

namespace dos {
namespace detail {
namespace {

constexpr std::uint32_t kVideoMagic = 0x44565331;  // "DVS1"

VideoState fallbackVideo;  // before InitConsole, and for in-process tests
// Points to the fallback or to shared memory, never to nothing, so the writing functions use it
// unchecked.
VideoState* video = &fallbackVideo;
int videoFd = -1;
std::unique_ptr<ConsoleBackend> backend;
bool dirty = false;
std::chrono::steady_clock::time_point lastFlush;

WindowRect win{1, 1, kScreenCols, kScreenRows};
// The current attribute is the program's own, as on DOS: a child starts with
// it (through the shared video state) but cannot change it for its parent.
std::uint8_t attr = 7;

// Set while CheckBreak writes its "^C", because Write calls CheckBreak again.
bool inBreak = false;

std::vector<std::string> soundEvents;

void BlankScreen(VideoState& v) {
  v.magic = kVideoMagic;
  for (auto& row : v.cells)
    for (auto& c : row) c = Cell{' ', 7};
  v.cursorX = 1;
  v.cursorY = 1;
  v.attr = 7;
}

// Maps the video memory a parent of the suite handed down, or makes a new one.
bool MapInheritedVideo() {
  // Any doubt about the variable, the descriptor or the memory returns false, and InitConsole then
  // makes a screen of its own.
  const char* s = std::getenv("DOS_VIDEO_FD");
  if (s == nullptr || *s == 0) return false;
  char* end = nullptr;
  long fd = std::strtol(s, &end, 10);
  if (*end != 0 || fd < 0) return false;
  struct stat st {};
  // The size must match exactly before mapping; the magic below then tells the video memory from
  // another file of that size.
  if (fstat(static_cast<int>(fd), &st) != 0 || st.st_size != sizeof(VideoState)) return false;
  void* p = mmap(nullptr, sizeof(VideoState), PROT_READ | PROT_WRITE, MAP_SHARED,
                 static_cast<int>(fd), 0);
  if (p == MAP_FAILED) return false;
  auto* v = static_cast<VideoState*>(p);
  if (v->magic != kVideoMagic) {
    munmap(p, sizeof(VideoState));
    return false;
  }
  video = v;
  videoFd = static_cast<int>(fd);
  return true;
}

void MapNewVideo() {
  int fd = memfd_create("dos-video", 0);  // no CLOEXEC: children inherit it
  if (fd >= 0 && ftruncate(fd, sizeof(VideoState)) == 0) {
    void* p = mmap(nullptr, sizeof(VideoState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p != MAP_FAILED) {
      video = static_cast<VideoState*>(p);
      videoFd = fd;
      BlankScreen(*video);
      // A child finds the memory by this number, which stays valid in it because the descriptor is
      // left open across exec.
      setenv("DOS_VIDEO_FD", std::to_string(fd).c_str(), 1);
      return;
    }
  }
  if (fd >= 0) close(fd);
  // Without shared memory the program still runs on its private screen.
  video = &fallbackVideo;
  BlankScreen(*video);
}

void LogSound(const std::string& event) {
  soundEvents.push_back(event);
  // The file is opened and closed for each event, so a line is in it as soon as the event is
  // logged.
  if (const char* path = std::getenv("DOS_SOUND_LOG"); path != nullptr && *path != 0) {
    if (FILE* f = std::fopen(path, "a")) {
      std::fprintf(f, "%s\n", event.c_str());
      std::fclose(f);
    }
  }
}

void Flush() {
  if (backend) backend->Flush(*video);
  dirty = false;
  lastFlush = std::chrono::steady_clock::now();
}

// Output flushes itself now and then, so that a long run of writes shows.
void Touched() {
  dirty = true;
  if (std::chrono::steady_clock::now() - lastFlush > std::chrono::milliseconds(30)) Flush();
}

void ScrollUp() {
  // Window coordinates count from 1 and cells from 0, so cells[y] is the row below screen row y. A
  // window of one row skips this loop and is only blanked.
  for (int y = win.y1; y < win.y2; ++y)
    for (int x = win.x1; x <= win.x2; ++x) video->cells[y - 1][x - 1] = video->cells[y][x - 1];
  for (int x = win.x1; x <= win.x2; ++x) video->cells[win.y2 - 1][x - 1] = Cell{' ', attr};
}

// The column stays as it is; only a carriage return goes back to the left edge.
void LineFeed() {
  if (video->cursorY < win.y2) {
    ++video->cursorY;
  } else {
    ScrollUp();
  }
}

// Keeps the cursor inside the window (a child may have left it elsewhere).
void ClampCursor() {
  if (video->cursorX < win.x1 || video->cursorX > win.x2 || video->cursorY < win.y1 ||
      video->cursorY > win.y2) {
    video->cursorX = win.x1;
    video->cursorY = win.y1;
  }
}

void PutChar(char ch) {
  auto c = static_cast<std::uint8_t>(ch);
  switch (c) {
    case 7:
      Bell();
      return;
    case 8:
      // Backspace moves without erasing and stops at the left edge of the window.
      if (video->cursorX > win.x1) --video->cursorX;
      return;
    case 10:
      LineFeed();
      return;
    case 13:
      video->cursorX = win.x1;
      return;
    default:
      break;
  }
  // The cursor is used as an index without a check here, so Write must call ClampCursor first.
  video->cells[video->cursorY - 1][video->cursorX - 1] = Cell{c, attr};
  if (video->cursorX < win.x2) {
    ++video->cursorX;
  } else {
    // The wrap comes with the character in the last column, not with the next one: a full line in
    // the bottom row scrolls the window at once.
    video->cursorX = win.x1;
    LineFeed();
  }
}

void (*keyWaitHook)() = nullptr;

// Each round looks for a break, shows the screen and runs the hook before it waits, so the
// operator sees the prompt before the program blocks.
int NextCode() {
  for (;;) {
    CheckBreak();
    if (!backend) Halt(255);
    Flush();
    if (keyWaitHook) keyWaitHook();
    int code = backend->ReadCode();
    // A signal ended the wait; the next round begins with CheckBreak, which acts on a break the
    // signal raised.
    if (code == -2) continue;
    if (code < 0 || code == 3) {  // end of input or Ctrl-C typed: Ctrl-Break
      RaiseBreak();
      // Leaves by the exception that Halt throws, so neither code reaches the caller as a key.
      CheckBreak();
    }
    return code;
  }
}

}  // namespace

ConsoleBackend* CurrentBackend() { return backend.get(); }
VideoState* CurrentVideo() { return video; }
int VideoFd() { return videoFd; }
void OnKeyWait(void (*hook)()) { keyWaitHook = hook; }

}  // namespace detail

using namespace detail;

void InitConsole() {
  const char* mode = std::getenv("DOS_CONSOLE");
  bool headless = mode != nullptr && std::strcmp(mode, "headless") == 0;
  if (!headless && !isatty(STDIN_FILENO)) {
    std::fprintf(stderr,
                 "This program needs a terminal (80 x 25 or larger) on standard input.\n"
                 "For a scripted run set DOS_CONSOLE=headless and give the keys on standard "
                 "input.\n");
    std::exit(1);
  }
  // The video memory must be in place before the attribute and the cursor are read from it; an
  // inherited one keeps the parent's text, cursor and colour.
  bool inherited = MapInheritedVideo();
  if (!inherited) MapNewVideo();
  win = WindowRect{1, 1, kScreenCols, kScreenRows};
  attr = video->attr;
  ClampCursor();
  backend = headless ? MakeHeadlessBackend(STDIN_FILENO) : MakeTerminalBackend(inherited);
  lastFlush = std::chrono::steady_clock::now();
  dirty = true;
}

void RestoreConsole() {
  if (!backend) return;
  // Flushed first, so that the last output is shown before the terminal is given back.
  Flush();
  backend->Restore();
}

void Window(int x1, int y1, int x2, int y2) {
  CheckBreak();
  // A window that does not fit is ignored whole: the old one and the cursor stay.
  if (x1 < 1 || y1 < 1 || x2 > kScreenCols || y2 > kScreenRows || x1 > x2 || y1 > y2) return;
  win = WindowRect{x1, y1, x2, y2};
  video->cursorX = x1;
  video->cursorY = y1;
  Touched();
}

void ClrScr() {
  CheckBreak();
  for (int y = win.y1; y <= win.y2; ++y)
    for (int x = win.x1; x <= win.x2; ++x) video->cells[y - 1][x - 1] = Cell{' ', attr};
  video->cursorX = win.x1;
  video->cursorY = win.y1;
  Touched();
}

void GotoXY(int col, int row) {
  CheckBreak();
  // Positions count from the window's corner: in a window starting at column 11, column 1 is
  // screen column 11.
  int x = win.x1 + col - 1;
  int y = win.y1 + row - 1;
  if (col < 1 || row < 1 || x > win.x2 || y > win.y2) return;
  video->cursorX = x;
  video->cursorY = y;
  Touched();
}

int WhereX() {
  ClampCursor();
  return video->cursorX - win.x1 + 1;
}
int WhereY() {
  ClampCursor();
  return video->cursorY - win.y1 + 1;
}

void TextColor(int colour) {
  auto c = static_cast<unsigned>(colour);
  // The background bits stay, and a colour above 15 sets the top bit: 20 on attribute 7 gives
  // 0x84.
  SetTextAttr(static_cast<std::uint8_t>((attr & 0x70) | (c & 0x0F) | (c > 15 ? 0x80 : 0)));
}

void TextBackground(int colour) {
  auto c = static_cast<unsigned>(colour);
  // Keeps the foreground and the top bit; only the low three bits of the colour count.
  SetTextAttr(static_cast<std::uint8_t>((attr & 0x8F) | ((c & 0x07) << 4)));
}

std::uint8_t TextAttr() { return attr; }
void SetTextAttr(std::uint8_t a) {
  attr = a;
  video->attr = a;  // what a child started now begins with
}
WindowRect CurrentWindow() { return win; }

void Write(std::string_view cp437) {
  CheckBreak();
  ClampCursor();
  for (char c : cp437) PutChar(c);
  Touched();
}

void Write(char c) { Write(std::string_view(&c, 1)); }

void WriteLn(std::string_view cp437) {
  Write(cp437);
  // Both are needed, as a line feed alone keeps the column.
  Write("\r\n");
}

void WriteBlanks(int n) {
  for (int i = 0; i < n; ++i) Write(' ');
}

bool KeyPressed() {
  CheckBreak();
  if (!backend) return false;
  Flush();
  return backend->KeyAvailable();
}

// An extended key takes two calls: the first returns 0, the second its scan code.
std::uint8_t ReadKey() { return static_cast<std::uint8_t>(NextCode()); }

String ReadLn() {
  String line;
  for (;;) {
    int code = NextCode();
    if (code == 13) {
      WriteLn();
      return line;
    }
    if (code == 0) {  // an extended key has no place in a line
      // Takes the scan code away, which would else be read as a letter: 72 would enter an "H".
      NextCode();
      continue;
    }
    if (code == 8) {
      if (!line.empty()) {
        line = line.Sub(1, line.Length() - 1);
        // Steps back, overwrites the character with a blank and steps back again.
        Write("\b \b");
      }
      continue;
    }
    if (code < 32) continue;
    // Past 255 characters keys are dropped without echo, while Enter and backspace still work.
    if (line.Length() < 255) {
      line += static_cast<char>(code);
      Write(static_cast<char>(code));
    }
  }
}

void Bell() {
  LogSound("bell");
  if (backend) {
    // Shows the text written so far before the bell, also when PutChar meets a 7 in the middle of
    // a string.
    Flush();
    backend->Bell();
  }
}

void Sound(int hz) {
  LogSound("sound " + std::to_string(hz));
  if (backend) backend->Sound(hz);
}

void NoSound() {
  LogSound("nosound");
  if (backend) backend->NoSound();
}

void Delay(int ms) {
  CheckBreak();
  LogSound("delay " + std::to_string(ms));
  if (backend) {
    Flush();
    backend->Delay(ms);
  }
}

Cell ScreenCell(int col, int row) {
  if (col < 1 || row < 1 || col > kScreenCols || row > kScreenRows) return Cell{};
  return video->cells[row - 1][col - 1];
}

void FlushScreen() { Flush(); }

namespace {

// A raised break: "^C" on the screen, and the program ends with 255.
void ActOnBreak() {
  if (inBreak) return;
  ClearBreak();
  inBreak = true;
  if (backend) backend->DropKeys();
  Write("^C");
  WriteLn();
  inBreak = false;
  Halt(255);
}

void FlushIfChanged() {
  if (dirty) Flush();
}

// Filled in at static start: CheckBreak and FlushPending act from then on,
// before InitConsole as before it.
[[maybe_unused]] const bool hooked = (SetConsoleHooks({&ActOnBreak, &FlushIfChanged}), true);

}  // namespace

namespace detail {

void ResetConsole(std::unique_ptr<ConsoleBackend> b) {
  // An in-process run never maps shared memory; keep it simple.
  video = &fallbackVideo;
  BlankScreen(*video);
  win = WindowRect{1, 1, kScreenCols, kScreenRows};
  attr = video->attr;
  ClearBreak();
  inBreak = false;
  soundEvents.clear();
  backend = std::move(b);
}

const std::vector<std::string>& SoundLog() { return soundEvents; }

}  // namespace detail

}  // namespace dos
