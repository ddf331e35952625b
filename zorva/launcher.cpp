// RunExternal: starts a program of the site or DRUCKEN.EXE from one command
// line and takes the screen back afterwards.
#include "dos/console.h"
#include "dos/exec.h"
#include "zorva/zorva.h"

namespace zorva {

void RunExternal(const String& commandLine) {
  // Program and arguments are split at the first blank only; further blanks
  // belong to the arguments.
  String program = commandLine;
  String arguments;
  int blank = commandLine.Pos(' ');
  if (blank > 0) {
    program = commandLine.Sub(1, blank - 1);
    arguments = commandLine.Sub(blank + 1, 255);
  }

  // The layer hands the terminal and the break handling to the child and
  // takes them back when it ends.
  int error = dos::TryExec(program.view(), arguments.view());

  if (error != 0) {
    dos::Write('\a');
    Text<75> message = "Externes Programm " + commandLine + " wurde abgebrochen. [ENTER]";
    String shown = message;
    screen::ShowStatusInPlace(shown);
    dos::ReadLn();
    return;
  }

  // Whatever the child left on the screen goes.
  dos::Window(1, 1, 80, 25);
  dos::ClrScr();
  dos::Delay(100);
  screen::DrawFrame();
  dos::ClrScr();
}

}  // namespace zorva
