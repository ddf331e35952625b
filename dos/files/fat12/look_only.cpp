// Look-only (see look_only.h).

#include "dos/files/fat12/look_only.h"

namespace dos::detail {
namespace {

bool lookOnly = false;

}  // namespace

void SetLookOnly(bool on) { lookOnly = on; }
bool LookOnly() { return lookOnly; }

}  // namespace dos::detail
