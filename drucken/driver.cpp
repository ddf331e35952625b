#include "drucken/drucken.h"

namespace drucken {

int DruckenMain() { return 0; }

}  // namespace drucken
