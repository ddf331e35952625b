/*
 * Hands the KALIBRO program text and the label loop's entry function to the start-up code under
 * dos, and returns that code's result as the exit status of the process.
 */
#include "dos/command_line.h"
#include "kalibro/kalibro.h"

namespace {

constexpr dos::ProgramAbout kAbout{
    "KALIBRO.EXE", nullptr,
    "The label alignment tool of the ZORVA suite: prints test labels on the label\n"
    "printer LPT2 until X is typed, to align the label strip. Start it without\n"
    "arguments in the program directory, in a terminal of at least 80 x 25.\n"
    "See zorva(7) and dosdrives.conf(5).\n",
    dos::kHoldLpt2};  // the label printer, which a delivery's run must not share

}  // namespace

int main(int argc, char** argv) {
  return dos::StartProgram(argc, argv, kAbout, kalibro::KalibroMain);
}
