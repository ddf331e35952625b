#include "dos/program.h"
#include "drucken/drucken.h"

int main() { return dos::RunProgram(drucken::DruckenMain); }
