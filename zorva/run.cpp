// Placeholder until the commissioning run lands.
#include "zorva/zorva.h"

namespace zorva {

std::int16_t DiskCount = 0;
std::int16_t TotalDisks = 0;

String WorkPath() { return Config.WorkDrive + Config.WorkDir; }
void CommissioningRun() {}

}  // namespace zorva
