/*
 * Starts the printing program by handing DruckenMain to dos::StartProgram with a description whose
 * edition name, printer list and holds are fixed at compile time by DRUCKEN_EDITION.
 */
#include "dos/command_line.h"
#include "drucken/drucken.h"

namespace {

#if DRUCKEN_EDITION == 1
// Must stay a string literal: kAbout joins it to its neighbours by literal concatenation.
#define DRUCKEN_EDITION_NAME "single-printer edition"
#define DRUCKEN_PRINTERS "labels and papers on LPT1"
#define DRUCKEN_HOLDS dos::kHoldLpt1
#else
#define DRUCKEN_EDITION_NAME "two-printer edition"
#define DRUCKEN_PRINTERS "papers on LPT1, labels on LPT2"
// Both ports, since DruckenMain opens LPT2 for the labels besides LPT1.
#define DRUCKEN_HOLDS (dos::kHoldLpt1 | dos::kHoldLpt2)
#endif

constexpr dos::ProgramAbout kAbout{
    "DRUCKEN.EXE", DRUCKEN_EDITION_NAME,
    "The printing program of the ZORVA suite, " DRUCKEN_EDITION_NAME
    "\n"
    "(" DRUCKEN_PRINTERS
    "): prints the labels, the delivery note and the\n"
    "customer sheet of the delivery ZORVA.EXE has just made. ZORVA.EXE starts\n"
    "it, without arguments, in the program directory.\n"
    "See zorva(7) and dosdrives.conf(5).\n",
    DRUCKEN_HOLDS};  // the printers it uses; started by ZORVA.EXE, its run's

}  // namespace

int main(int argc, char** argv) {
  return dos::StartProgram(argc, argv, kAbout, drucken::DruckenMain);
}
