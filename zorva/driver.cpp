#include "zorva/zorva.h"

namespace zorva {

bool NoModuleSelected = true;

int ZorvaMain() { return 0; }

}  // namespace zorva
