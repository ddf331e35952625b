// A small program for the program-start tests: "parent DOSPATH" writes a line,
// starts DOSPATH with the argument "child" and writes the start's result;
// "child" writes a line of its own on the same screen.

#include <cstring>
#include <string>

#include "dos/console.h"
#include "dos/exec.h"
#include "dos/files.h"
#include "dos/program.h"

namespace {

const char* mode = "";
const char* childPath = "";

int Probe() {
  if (std::strcmp(mode, "child") == 0) {
    dos::TextColor(14);
    dos::GotoXY(1, 5);
    dos::Write("CHILD WAS HERE");
    return 0;
  }
  dos::TextColor(7);
  dos::ClrScr();
  dos::GotoXY(1, 3);
  dos::Write("PARENT");
  int rc = dos::TryExec(childPath, "child");
  dos::GotoXY(1, 4);
  dos::Write("rc=" + std::to_string(rc));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) mode = argv[1];
  if (argc > 2) childPath = argv[2];
  return dos::RunProgram(Probe);
}
