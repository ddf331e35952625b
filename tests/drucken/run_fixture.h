// A temporary installation for whole-program runs of DRUCKEN: drive C: with
// the hand-over files, LPT1 and LPT2 as files, the program run headless under
// faketime with a key script.
#pragma once

#include <string>
#include <string_view>

#include "support/host_files.h"

// The two test programs, one per edition, name their suites apart:
// DruckenRunEdition1, DruckenRunEdition2 ...
#if DRUCKEN_EDITION == 1
#define DRUCKEN_SUITE(name) name##Edition1
#else
#define DRUCKEN_SUITE(name) name##Edition2
#endif

namespace drucken_test {

struct RunResult {
  int exitCode = -1;
  std::string lpt1, lpt2;  // the printer streams, bytes as sent
  std::string screen;      // the screen dump (UTF-8 characters, then attributes)
  std::string stderrText;
};

class Installation {
 public:
  Installation();
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  // A file of drive C: (the start directory), bytes as given.
  void Put(const std::string& name, std::string_view bytes);
  void Remove(const std::string& name);
  std::string Get(const std::string& name) const;
  // The drive map entry of printer n (1 or 2), e.g. "|timeout 1 cat".
  void SetPrinter(int n, const std::string& target);
  // A host log (LOG line) at this path; "" for none.
  void SetLog(const std::string& path);
  // Runs the edition of this test binary with keys on standard input.
  RunResult Run(std::string_view keys, const char* when = "2026-03-05 08:04:06");
  // The same, with the keys `later` held back until the file `gate` (in the
  // installation's root, outside C:) exists.
  RunResult RunWithGate(std::string_view keys, const std::string& gate, std::string_view later,
                        const char* when = "2026-03-05 08:04:06");

  const std::string& Root() const { return root_; }

 private:
  void WriteMap();

  testsupport::TempDir dir_{"drucken"};
  std::string root_ = dir_.path();
  std::string printer_[3];
  std::string log_;
};

// The screen dump's row r (1-based) as UTF-8 text.
std::string DumpRow(const std::string& dump, int row);

}  // namespace drucken_test
