#include "dos/program.h"

namespace {
int KalibroMain() { return 0; }
}  // namespace

int main() { return dos::RunProgram(KalibroMain); }
