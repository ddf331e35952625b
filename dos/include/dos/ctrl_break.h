// Ctrl-Break: a flag that SIGINT (async-signal-safe) or the headless input
// raises and the next console operation acts on. The flag lives at the
// bottom of the layer, so that the printers and the file services test it
// without the console; what acting on it shows is the console's.
#pragma once

namespace dos {

// Raises the break (async-signal-safe).
void RaiseBreak();
// Acts on a raised break now (used by long operations outside the console).
void CheckBreak();
// A break is raised and not yet acted on.
bool BreakPending();

}  // namespace dos
