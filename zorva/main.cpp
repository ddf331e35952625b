#include "dos/program.h"
#include "zorva/zorva.h"

int main() { return dos::RunProgram(zorva::ZorvaMain); }
