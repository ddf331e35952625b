// Placeholder until the configuration reader lands.
#include "zorva/zorva.h"

namespace zorva {

SystemConfig Config;
ModuleCatalogueTable ModuleCatalogue;

}  // namespace zorva
