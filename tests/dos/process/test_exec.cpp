// Program start: resolving the program, its arguments, environment and
// directory, the failure codes, and a child on its parent's screen.

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "dos/exec.h"
#include "dos/files.h"
#include "support/files_fixture.h"

namespace {

using filetest::HostExists;
using filetest::ReadHostFile;
using filetest::WriteHostFile;

class ExecTest : public filetest::DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    mkdir(C("bin").c_str(), 0755);
    mkdir(C("work").c_str(), 0755);
    // Writes its arguments, working directory and DOSDRIVES, then fails:
    // the parent does not look at the exit code.
    Script("bin/Report.sh",
           "#!/bin/sh\n"
           "for a in \"$@\"; do printf '[%s]' \"$a\"; done > " +
               tmp / "report" +
               "\n"
               "echo >> " +
               tmp / "report" +
               "\n"
               "pwd >> " +
               tmp / "report" +
               "\n"
               "echo \"$DOSDRIVES\" >> " +
               tmp / "report" +
               "\n"
               "cat \"$DOSDRIVES\" >> " +
               tmp / "report" +
               "\n"
               "exit 3\n");
  }
  void Script(const std::string& rel, const std::string& text, mode_t mode = 0755) {
    WriteHostFile(C(rel), text);
    chmod(C(rel).c_str(), mode);
  }
  std::vector<std::string> ReportLines() {
    std::vector<std::string> lines;
    std::string all = ReadHostFile(tmp / "report"), line;
    for (char c : all) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
  }
};

TEST_F(ExecTest, StartsTheProgramWithArgumentsInTheCurrentDirectory) {
  ASSERT_EQ(dos::TryChDir("\\WORK"), 0);
  EXPECT_EQ(dos::TryExec("c:\\bin\\report.sh", "  eins zwei   drei \x84"), 0);
  std::vector<std::string> lines = ReportLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[eins][zwei][drei][ä]");  // split at blanks, no shell, UTF-8 on the host
  EXPECT_EQ(lines[1], C("work"));
  EXPECT_EQ(lines[2], tmp / "dosdrives.conf");

  EXPECT_EQ(dos::TryExec("..\\BIN\\REPORT.SH", ""), 0);
  EXPECT_EQ(ReportLines()[0], "");  // no arguments at all

  EXPECT_EQ(dos::TryExec("\\BIN\\REPORT.SH", "$HOME;*|x"), 0);
  EXPECT_EQ(ReportLines()[0], "[$HOME;*|x]");
}

TEST_F(ExecTest, WithoutAMapFileTheChildGetsAGeneratedOne) {
  std::string error;
  ASSERT_TRUE(dos::LoadDriveMap("", C(), &error)) << error;
  ASSERT_EQ(dos::TryChDir("WORK"), 0);
  EXPECT_EQ(dos::TryExec("\\BIN\\REPORT.SH", "x"), 0);
  std::vector<std::string> lines = ReportLines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1], C("work"));
  EXPECT_EQ(lines[3], "C: \"" + C() + "\"");  // C: stays the parent's C:
  EXPECT_FALSE(HostExists(lines[2]));         // and the map goes with the child
  EXPECT_EQ(getenv("DOSDRIVES"), nullptr);
}

TEST_F(ExecTest, FailedStartsGiveDosCodes) {
  Script("bin/PLAIN.SH", "#!/bin/sh\nexit 0\n", 0644);
  Script("bin/JUNK.EXE", "MZ\x90\x00 not a host program\n");
  Script("bin/NOINT.SH", "#!/no/such/interpreter\n");
  Script("bin/RUN.EXE", "#!/bin/sh\nexit 0\n");
  Script("bin/NOEXT", "#!/bin/sh\nexit 0\n");
  std::string dots;
  for (int k = 0; k < 33; ++k) dots += "\\.";
  std::string p79 = "\\BIN" + dots + "\\\\RUN.EXE";
  std::string p80 = "\\BIN" + dots + "\\.\\RUN.EXE";
  ASSERT_EQ(p79.size(), 79u);
  ASSERT_EQ(p80.size(), 80u);
  struct Case {
    std::string program, args;
    int code;
  } cases[] = {
      {"\\BIN\\RUN.EXE", "", 0},
      {"\\BIN\\NONE.EXE", "", dos::kFileNotFound},
      {"\\BIN\\RUN", "", dos::kFileNotFound},    // no extension is added
      {"\\BIN\\NOEXT", "", dos::kFileNotFound},  // a program is named with its extension
      {"\\BIN\\NOEXT.", "", dos::kFileNotFound},
      {"RUN.EXE", "", dos::kFileNotFound},  // and no search path
      {"\\NODIR\\RUN.EXE", "", dos::kPathNotFound},
      {"Q:\\RUN.EXE", "", dos::kPathNotFound},
      {"\\BIN\\PLAIN.SH", "", dos::kAccessDenied},
      {"\\BIN", "", dos::kAccessDenied},
      {"\\BIN\\JUNK.EXE", "", dos::kInvalidFormat},
      {"\\BIN\\NOINT.SH", "", dos::kInvalidFormat},
      {"\\BIN\\RUN.EXE", std::string(126, 'a'), 0},
      {"\\BIN\\RUN.EXE", std::string(127, 'a'), dos::kInvalidFormat},
      {p79, "", 0},
      {p80, "", dos::kPathNotFound},
      {"", "", dos::kFileNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(dos::TryExec(c.program, c.args), c.code) << c.program;
}

TEST_F(ExecTest, ParentIgnoresInterruptWhileWaiting) {
  Script("bin/INT.SH", "#!/bin/sh\nkill -INT $PPID\nsleep 0.2\n");
  struct sigaction before {
  }, after{};
  sigaction(SIGINT, nullptr, &before);
  EXPECT_EQ(dos::TryExec("\\BIN\\INT.SH", ""), 0);  // still alive
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(before.sa_handler, after.sa_handler);
}

TEST_F(ExecTest, ChildWritesOnTheParentsScreen) {
  // A copy: a link to the built probe would lead outside the drive.
  ASSERT_EQ(std::system(("cp " EXEC_PROBE_EXE " " + C("bin/PROBE.EXE")).c_str()), 0);
  std::string cmd = "cd " + C() + " && DOS_CONSOLE=headless DOSDRIVES=" + tmp / "dosdrives.conf" +
                    " DOS_SCREEN_DUMP=" + tmp / "dump " + EXEC_PROBE_EXE +
                    " parent 'C:\\BIN\\PROBE.EXE' </dev/null >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::vector<std::string> rows;
  std::string all = ReadHostFile(tmp / "dump"), line;
  for (char c : all) {
    if (c == '\n') {
      rows.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  ASSERT_GE(rows.size(), 26u + 5u);
  auto pad = [](std::string s) { return s + std::string(80 - s.size(), ' '); };
  EXPECT_EQ(rows[2], pad("PARENT"));
  EXPECT_EQ(rows[3], pad("rc=0"));
  EXPECT_EQ(rows[4], pad("CHILD WAS HERE"));
  // The child's yellow on black stayed too.
  EXPECT_EQ(rows[26 + 4].substr(0, 4), "0E0E");
  EXPECT_EQ(rows[26 + 2].substr(0, 4), "0707");
}

// A child, whatever started it, ends with the program that started it, and
// so does what it started, in its group or in a session of its own
// (setsid), even when the program is killed with SIGKILL while it waits for
// the child.
TEST_F(ExecTest, ChildrenEndWithTheProgramEvenOnSigkill) {
  // Notes its group, a child of its own and one that left for a session of
  // its own, and holds on.
  std::string held = tmp / "held";
  Script("bin/HOLD.SH", "#!/bin/sh\nsleep 300 &\necho $! > " + held +
                            ".bg\nsetsid sleep 300 &\necho $! > " + held + ".sid\necho $$ > " +
                            held + ".tmp\nmv " + held + ".tmp " + held + "\nexec sleep 300\n");
  mkdir((tmp / "spool").c_str(), 0755);
  Load("LPT1 |" + C("bin/HOLD.SH") + " timeout=100\nLPT2 pdf spool renderer=" + C("bin/HOLD.SH") +
       "\n");
  // The program is killed in each: what the start returns is never seen.
  auto print = [](const char* printer) {
    dos::TextFile t;
    t.Assign(printer);
    t.Rewrite();
    (void)t.TryWrite(std::string(1 << 20, 'x'));  // more than the pipe holds: waits for the printer
    (void)t.TryClose();                           // the pdf printer's renderer runs here
  };
  struct Case {
    const char* name;
    std::function<void()> start;
  } cases[] = {
      {"program start", [] { (void)dos::TryExec("\\BIN\\HOLD.SH", ""); }},
      {"printer command", [&] { print("LPT1"); }},
      {"pdf renderer", [&] { print("LPT2"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(held.c_str());
    pid_t program = fork();
    if (program == 0) {
      c.start();
      _exit(0);
    }
    ASSERT_GT(program, 0);
    std::string group;
    for (int i = 0; i < 500 && (group = ReadHostFile(held)).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pid_t child = group.empty() ? 0 : std::stoi(group);
    pid_t own = std::stoi("0" + ReadHostFile(held + ".bg"));
    pid_t away = std::stoi("0" + ReadHostFile(held + ".sid"));
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
    ASSERT_GT(child, 0) << "the child did not start";
    // Ended, reaped or not by whoever took them over.
    auto ended = [](pid_t pid) {
      std::string stat = ReadHostFile("/proc/" + std::to_string(pid) + "/stat");
      std::size_t paren = stat.rfind(')');
      return stat.empty() || (paren != std::string::npos && stat.compare(paren, 3, ") Z") == 0);
    };
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
      gone = ended(child) && ended(own) && ended(away);
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended(child) && ended(own)) << "the child's group runs on without its program";
    EXPECT_TRUE(ended(away)) << "the child's own child in a session of its own runs on";
    kill(-child, SIGKILL);
    if (away > 0) kill(away, SIGKILL);
  }
}

}  // namespace
