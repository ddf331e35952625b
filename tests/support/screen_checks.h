// What a screen test checks after a drawing step: the current window, the
// cursor in it and the text attribute, in one assertion that shows all of
// them when one differs.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dos/console.h"

namespace testsupport {

// attr < 0: the attribute is not checked.
inline ::testing::AssertionResult WindowAndCursor(dos::WindowRect want, int x, int y,
                                                  int attr = -1) {
  dos::WindowRect w = dos::CurrentWindow();
  int gotAttr = dos::TextAttr();
  auto show = [](dos::WindowRect r, int cx, int cy, int a) {
    char s[96];
    std::snprintf(s, sizeof s, "window (%d,%d)-(%d,%d), cursor %d,%d", r.x1, r.y1, r.x2, r.y2, cx,
                  cy);
    std::string text = s;
    if (a >= 0) {
      std::snprintf(s, sizeof s, ", attribute %02X", a);
      text += s;
    }
    return text;
  };
  bool same = w.x1 == want.x1 && w.y1 == want.y1 && w.x2 == want.x2 && w.y2 == want.y2 &&
              dos::WhereX() == x && dos::WhereY() == y && (attr < 0 || gotAttr == attr);
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got " << show(w, dos::WhereX(), dos::WhereY(), attr < 0 ? -1 : gotAttr) << ", want "
         << show(want, x, y, attr);
}

}  // namespace testsupport
