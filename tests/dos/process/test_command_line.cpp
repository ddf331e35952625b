// --help and --version of the four programs, without a terminal; another
// option is refused, any other word changes nothing.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/files_fixture.h"

namespace {

using filetest::ReadHostFile;
using filetest::TempDir;

struct Outcome {
  int code;
  std::string out, err;
};

// The program in dir with standard input from /dev/null and no terminal.
Outcome Start(const TempDir& dir, const std::string& exe, const std::string& args,
              const std::string& env = "") {
  std::string cmd = "cd '" + dir.path + "' && env -u DOS_CONSOLE " + env + " '" + exe + "' " +
                    args + " < /dev/null > out.txt 2> err.txt";
  int status = std::system(cmd.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadHostFile(dir / "out.txt"),
          ReadHostFile(dir / "err.txt")};
}

struct Case {
  const char* exe;
  const char* version;  // the whole --version line
  const char* usage;    // the first line of --help
};

const Case kCases[] = {
    {ZORVA_EXE, "ZORVA.EXE (ZORVA suite) " ZORVA_VERSION "\n",
     "Usage: ZORVA.EXE [--help | --version]\n"},
    {DRUCKEN1_EXE, "DRUCKEN.EXE (ZORVA suite) " ZORVA_VERSION ", single-printer edition\n",
     "Usage: DRUCKEN.EXE [--help | --version]\n"},
    {DRUCKEN2_EXE, "DRUCKEN.EXE (ZORVA suite) " ZORVA_VERSION ", two-printer edition\n",
     "Usage: DRUCKEN.EXE [--help | --version]\n"},
    {KALIBRO_EXE, "KALIBRO.EXE (ZORVA suite) " ZORVA_VERSION "\n",
     "Usage: KALIBRO.EXE [--help | --version]\n"},
};

TEST(CommandLine, HelpAndVersionOnStandardOutputWithoutTerminal) {
  TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.exe);
    Outcome v = Start(dir, c.exe, "--version extra words");
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out, c.version);
    EXPECT_EQ(v.err, "");
    Outcome h = Start(dir, c.exe, "--help");
    EXPECT_EQ(h.code, 0);
    EXPECT_EQ(h.out.substr(0, h.out.find('\n') + 1), c.usage);
    EXPECT_NE(h.out.find("ZORVA suite"), std::string::npos) << h.out;
    EXPECT_EQ(h.err, "");
    // A version nobody could read is not a success.
    std::string cmd = std::string(c.exe) + " --version > /dev/full 2>/dev/null";
    int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  }
}

// A word that is no option is ignored, as the originals ignored their
// command tail: the run is the one without arguments, here the title box
// until the input ends (Ctrl-Break, 255) with the same screen.
TEST(CommandLine, OtherWordsAreIgnored) {
  TempDir dir;
  std::string headless = "DOS_CONSOLE=headless DOS_SCREEN_DUMP=screen.txt";
  Outcome plain = Start(dir, ZORVA_EXE, "", headless);
  std::string screen = ReadHostFile(dir / "screen.txt");
  ASSERT_EQ(plain.code, 255);
  ASSERT_NE(screen.find("ZORVA V 1.0"), std::string::npos) << screen;
  for (const char* args : {"/?", "x", "X /Q", "-"}) {
    SCOPED_TRACE(args);
    Outcome r = Start(dir, ZORVA_EXE, args, headless);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(ReadHostFile(dir / "screen.txt"), screen);
  }
}

// A host option the programs do not have (one of the two in the wrong place
// or spelling included) is a mistyped command: one line on standard error,
// exit code 2, no screen drawn.
TEST(CommandLine, AnotherOptionIsRefusedBeforeAnyScreen) {
  TempDir dir;
  std::string headless = "DOS_CONSOLE=headless DOS_SCREEN_DUMP=screen.txt";
  struct Row {
    const char* args;
    const char* refused;
  };
  for (const Row& row : {Row{"-h", "-h"}, Row{"--HELP", "--HELP"}, Row{"x --version", "--version"},
                         Row{"--help=1", "--help=1"}, Row{"/Q --force", "--force"}}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.exe) + " " + row.args);
      std::string name(c.usage + 7, std::string(c.usage).find(' ', 7) - 7);
      Outcome r = Start(dir, c.exe, row.args, headless);
      EXPECT_EQ(r.code, 2);
      EXPECT_EQ(r.err, name + ": unknown option " + row.refused +
                           " (it takes none but --help and --version)\n");
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(std::filesystem::exists(dir / "screen.txt"));
    }
  }
}

}  // namespace
