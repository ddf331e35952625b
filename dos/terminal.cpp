// Placeholder until the terminal backend lands: behaves like headless input.
#include <unistd.h>

#include "dos/console_backend.h"

namespace dos::detail {

std::unique_ptr<ConsoleBackend> MakeTerminalBackend(bool) { return MakeHeadlessBackend(STDIN_FILENO); }

}  // namespace dos::detail
