/*
 * Runs one edition of DRUCKEN as a separate process in a temporary directory and gathers what it
 * leaves there. The setters rewrite the drive map; a run then writes the key files, builds a shell
 * command, waits for it and reads the output files back into a RunResult. Drive C: and the map
 * carry over between runs of one Installation.
 */
#include "run_fixture.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "drucken/drucken.h"

namespace drucken_test {

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) { return testsupport::ReadHostFile(p); }
void WriteAll(const fs::path& p, std::string_view bytes) { testsupport::WriteHostFile(p, bytes); }

}  // namespace

Installation::Installation() {
  fs::create_directory(fs::path(root_) / "c");
  printer_[1] = root_ + "/lpt1.prn";
  printer_[2] = root_ + "/lpt2.prn";
  WriteMap();
}

// Rebuilds the whole map from printer_ and log_, so a setter must store its value before calling
// this.
void Installation::WriteMap() {
  WriteAll(fs::path(root_) / "dosdrives.conf", "C:    " + root_ + "/c\n" + "LPT1  " + printer_[1] +
                                                   "\n" + "LPT2  " + printer_[2] + "\n" +
                                                   (log_.empty() ? "" : "LOG   " + log_ + "\n"));
}

void Installation::SetLog(const std::string& path) {
  log_ = path;
  WriteMap();
}

// A run reads back only lpt1.prn and lpt2.prn in the root, so output sent to another target does
// not reach RunResult.
void Installation::SetPrinter(int n, const std::string& target) {
  printer_[n] = target;
  WriteMap();
}

Installation::~Installation() = default;

void Installation::Put(const std::string& name, std::string_view bytes) {
  WriteAll(fs::path(root_) / "c" / name, bytes);
}

void Installation::Remove(const std::string& name) { fs::remove(fs::path(root_) / "c" / name); }

std::string Installation::Get(const std::string& name) const {
  return ReadAll(fs::path(root_) / "c" / name);
}

RunResult Installation::Run(std::string_view keys, const char* when) {
  return RunWithGate(keys, {}, {}, when);
}

RunResult Installation::RunWithGate(std::string_view keys, const std::string& gate,
                                    std::string_view later, const char* when) {
  const fs::path root(root_);
  WriteAll(root / "keys", keys);
  WriteAll(root / "keys2", later);
  // Printer files are appended to, so bytes left from an earlier run would show up in this result.
  for (const char* f : {"lpt1.prn", "lpt2.prn", "screen.txt", "stderr.txt"}) fs::remove(root / f);
  const char* exe = drucken::kTwoPrinters ? DRUCKEN2_EXE : DRUCKEN1_EXE;
  // The clock stands still at `when` (-f: a fixed time, not a start time);
  // monotonic time runs on, so device timeouts still pass. libfaketime is
  // preloaded ahead of ASan's runtime, which ASan must be told to accept.
  std::string cmd = "cd '" + root_ + "/c' && DOSDRIVES='" + root_ + "/dosdrives.conf'" +
                    " DOS_CONSOLE=headless DOS_SCREEN_DUMP='" + root_ + "/screen.txt'" +
                    " FAKETIME_DONT_FAKE_MONOTONIC=1 FAKETIME_NO_CACHE=1" +
                    " ASAN_OPTIONS=verify_asan_link_order=0" + " faketime -f '" + when + "' '" +
                    exe + "' > /dev/null 2> '" + root_ + "/stderr.txt'";
  // A gate file left from an earlier run would release the later keys at once. The parentheses
  // around cmd give the piped keys to the whole command, not just its cd, and the pipeline's
  // status is that of the program's side.
  if (!gate.empty()) {
    fs::remove(root / gate);
    // At most a minute, so that a gate that never opens fails the test instead of hanging it.
    cmd = "(cat '" + root_ + "/keys'; i=0; while [ ! -e '" + root_ + "/" + gate +
          "' ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i + 1)); done; cat '" + root_ +
          "/keys2') | (" + cmd + ")";
  } else cmd += " < '" + root_ + "/keys'";
  int status = std::system(cmd.c_str());
  RunResult r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.lpt1 = ReadAll(root / "lpt1.prn");
  r.lpt2 = ReadAll(root / "lpt2.prn");
  r.screen = ReadAll(root / "screen.txt");
  r.stderrText = ReadAll(root / "stderr.txt");
  return r;
}

// Row 1 takes one getline; row 0 takes none and gives an empty string.
std::string DumpRow(const std::string& dump, int row) {
  std::istringstream in(dump);
  std::string line;
  for (int r = 1; r <= row && std::getline(in, line); ++r) {
  }
  return line;
}

}  // namespace drucken_test
