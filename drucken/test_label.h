// The test label for aligning the label strip: a frame of "X" with a solid
// block inside, so the operator sees at a glance where the print sits on the
// label. Printed by DRUCKEN (single-printer edition) and by KALIBRO; this
// file needs nothing of DRUCKEN but the printer channel.
#pragma once

#include "dos/files.h"

namespace drucken {

// One test label on channel: seven lines, then a form feed of its own.
void PrintTestLabel(dos::TextFile& channel);

}  // namespace drucken
