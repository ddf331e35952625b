// The break flag and the console's hooks.

#include "dos/ctrl_break.h"

#include <csignal>

#include "dos/base/console_hooks.h"

namespace dos {
namespace {

volatile std::sig_atomic_t breakRaised = 0;
detail::ConsoleHooks hooks;  // constant-initialized: safe to fill in at static start

}  // namespace

void RaiseBreak() { breakRaised = 1; }
bool BreakPending() { return breakRaised != 0; }

void CheckBreak() {
  if (breakRaised && hooks.actOnBreak) hooks.actOnBreak();
}

namespace detail {

void SetConsoleHooks(ConsoleHooks h) { hooks = h; }
void ClearBreak() { breakRaised = 0; }

void FlushPending() {
  if (hooks.flushPending) hooks.flushPending();
}

}  // namespace detail
}  // namespace dos
