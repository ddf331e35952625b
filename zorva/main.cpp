#include "dos/command_line.h"
#include "zorva/zorva.h"

namespace {

constexpr dos::ProgramAbout kAbout{
    "ZORVA.EXE", nullptr,
    "The commissioning program of the ZORVA suite: takes one customer's data and\n"
    "the modules ordered, writes them onto diskettes and starts DRUCKEN.EXE.\n"
    "Start it without arguments in its program directory, in a terminal of at\n"
    "least 80 x 25, or with DOS_CONSOLE=headless and the keys on standard input.\n"
    "See zorva(7), zorva-install-site(1) and dosdrives.conf(5).\n",
    // One run at a time has the site and both printers, its children included.
    dos::kHoldSite | dos::kHoldLpt1 | dos::kHoldLpt2};

}  // namespace

// ZorvaMain is passed uncalled; StartProgram gets the arguments first.
int main(int argc, char** argv) { return dos::StartProgram(argc, argv, kAbout, zorva::ZorvaMain); }
