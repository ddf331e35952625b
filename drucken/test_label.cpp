/*
 * Sends the frame to the caller's channel row by row, built from three patterns.
 */
#include "drucken/test_label.h"

namespace drucken {

void PrintTestLabel(dos::TextFile& channel) {
  static constexpr char kLineA[] = "      XXXXXXXXXXXXXXXXXXXXXXXXXXXX";
  static constexpr char kLineB[] = "      X                          X";
  static constexpr char kLineC[] = "      X XXXXXXXXXXXXXXXXXXXXXXXX X";
  // Six blanks, 28 columns of frame and the terminating NUL make 35; a row of another length stops
  // the build.
  static_assert(sizeof kLineA == 35 && sizeof kLineB == 35 && sizeof kLineC == 35);
  channel.WriteLn(kLineA);
  channel.WriteLn(kLineB);
  channel.WriteLn(kLineC);
  channel.WriteLn(kLineC);
  channel.WriteLn(kLineC);
  channel.WriteLn(kLineB);
  channel.WriteLn(kLineA);
  channel.Write("\f");
}

}  // namespace drucken
