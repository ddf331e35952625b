#include "dos/program.h"
#include "kalibro/kalibro.h"

int main() {
  return dos::RunProgram(kalibro::KalibroMain);
}
