// The test library (dos_testing, linked into test programs only): in-process
// runs on a console whose keys come from a queue.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dos/console.h"

namespace dos::testing {

// A fresh screen: every cell a blank in light grey on black, the whole screen
// the window, cursor (1,1), attribute 7, no break raised, the sound log empty,
// and the given key codes queued. When the queue runs dry, the next read acts
// as Ctrl-Break (HaltRequest{255}).
void StartHeadless(std::string_view keys = {});
void QueueKeys(std::string_view keys);
std::size_t PendingKeys();

// Row r of the screen as 80 characters in UTF-8, and its attributes as 160
// hex digits, as in the screen dump.
std::string ScreenRow(int row);
std::string AttrRow(int row);
// The speaker events since StartHeadless: "bell", "sound 262", "nosound",
// "delay 100".
const std::vector<std::string>& SoundEvents();
// Number of "bell" events.
int Bells();

// s written n times, for expected rows and attribute strings.
std::string Repeat(std::string_view s, int n);

}  // namespace dos::testing
