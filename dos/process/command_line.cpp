// --help and --version; a host option of another name is refused, every
// other argument ignored, as on DOS.

#include "dos/command_line.h"

#include <cstdio>
#include <cstring>

#include "dos/base/journal.h"
#include "dos/program.h"

namespace dos {
namespace {

// A failed write (a closed pipe, a full disk) must not pass for success.
int Print(const char* text) {
  if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
    std::perror("standard output");
    return 1;
  }
  return 0;
}

}  // namespace

int StartProgram(int argc, char** argv, const ProgramAbout& about, int (*body)()) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    char line[160];
    std::snprintf(line, sizeof line, "%s (ZORVA suite) %s%s%s\n", about.name, ZORVA_VERSION,
                  about.edition ? ", " : "", about.edition ? about.edition : "");
    return Print(line);
  }
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    char line[128];
    std::snprintf(line, sizeof line, "Usage: %s [--help | --version]\n", about.name);
    if (int rc = Print(line)) return rc;
    return Print(about.help);
  }
  // The originals took no arguments and looked at none, so a word of a DOS
  // command tail (a site's "DRUCKEN.EXE X", "/Q") still starts the program;
  // a host option ("-q", "--foo") is a mistyped command, told before any
  // screen.
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' && argv[i][1] != '\0') {
      std::fprintf(stderr, "%s: unknown option %s (it takes none but --help and --version)\n",
                   about.name, argv[i]);
      return 2;
    }
  }
  // The journal names the program as a site runs it, and DRUCKEN's edition.
  int edition = 0;
  if (about.edition != nullptr && std::strncmp(about.edition, "single-printer", 14) == 0)
    edition = 1;
  if (about.edition != nullptr && std::strncmp(about.edition, "two-printer", 11) == 0) edition = 2;
  detail::SetJournalProgram(about.name, edition);
  return RunProgram(body, about.holds);
}

}  // namespace dos
