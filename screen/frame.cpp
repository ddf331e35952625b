#include "screen/screen.h"

namespace screen {
dos::Text<70> PRGNAME;
}  // namespace screen
