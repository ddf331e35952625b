// A small terminal program for the end-to-end tests: a box of CP437 line
// characters in colours, then every key code read is echoed in decimal until
// 'q'. With the argument "fail" it ends with a run-time error instead; with
// "bars" it also shows a highlight bar and bright text in row 24; with "trap"
// it crashes (an illegal instruction) once it has drawn.

#include <cstring>
#include <string>

#include "dos/console.h"
#include "dos/program.h"
#include "dos/text.h"

namespace {

bool failMode = false;
bool barsMode = false;
bool trapMode = false;

void DrawBox() {
  const std::string bar(34, '\xCD');  // double horizontal line
  dos::TextBackground(1);
  dos::TextColor(14);
  dos::GotoXY(5, 2);
  dos::Write("\xC9" + bar + "\xBB");
  dos::GotoXY(5, 3);
  dos::String inside = "  Prüfbild: ÄÖÜ äöü ß √"_cp;
  dos::Write("\xBA");
  dos::Write(inside);
  dos::WriteBlanks(34 - inside.Length());
  dos::Write("\xBA");
  dos::GotoXY(5, 4);
  dos::Write("\xC8" + bar + "\xBC");
}

int Probe() {
  dos::TextBackground(0);
  dos::TextColor(7);
  dos::ClrScr();
  DrawBox();
  dos::TextBackground(0);
  dos::TextColor(12);
  dos::GotoXY(1, 6);
  dos::Write("Tasten:");
  if (barsMode) {
    dos::GotoXY(3, 24);
    dos::TextBackground(7);
    dos::TextColor(0);
    dos::Write(" Markiert ");
    dos::TextBackground(1);
    dos::TextColor(15);
    dos::Write(" Hell ");
    dos::TextBackground(0);
    dos::TextColor(12);
  }
  if (trapMode) {
    dos::FlushScreen();
    __builtin_trap();
  }
  if (failMode) dos::Fail(152, "write LPT9");
  dos::TextColor(15);
  dos::Window(1, 8, 80, 20);
  for (;;) {
    int code = dos::ReadKey();
    dos::Write(std::to_string(code) + " ");
    if (code == 'q') break;
  }
  dos::Window(1, 1, 80, 25);
  dos::TextColor(7);
  dos::GotoXY(1, 22);
  dos::Write("Ende.");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  failMode = argc > 1 && std::strcmp(argv[1], "fail") == 0;
  barsMode = argc > 1 && std::strcmp(argv[1], "bars") == 0;
  trapMode = argc > 1 && std::strcmp(argv[1], "trap") == 0;
  return dos::RunProgram(Probe);
}
