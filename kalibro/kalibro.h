// KALIBRO: test labels on the label printer LPT2 until the operator types X,
// so that the strip can be aligned before DRUCKEN prints the real labels.
#pragma once

namespace kalibro {

int KalibroMain();

}  // namespace kalibro
