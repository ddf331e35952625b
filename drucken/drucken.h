// DRUCKEN, the printing program. DRUCKEN_EDITION is 1 for the single-printer
// edition, 2 for the two-printer edition.
#pragma once

#ifndef DRUCKEN_EDITION
#error "DRUCKEN_EDITION must be 1 or 2"
#endif

namespace drucken {

inline constexpr int kEdition = DRUCKEN_EDITION;
inline constexpr bool kTwoPrinters = DRUCKEN_EDITION == 2;

// The whole program; returns the exit code.
int DruckenMain();

}  // namespace drucken
