// Signals while a program waits for its child: a terminating signal reaches
// the child before the program ends with it; SIGINT is Ctrl-Break's.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "dos/console.h"
#include "dos/exec.h"
#include "dos/files.h"
#include "dos/testing/testing.h"
#include "support/files_fixture.h"

namespace {

using filetest::ReadHostFile;
using filetest::WriteHostFile;

// Ended: no such process, or a zombie nobody has reaped yet.
bool Gone(pid_t pid) {
  if (kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string skip, state;
  stat >> skip >> skip >> state;
  return state == "Z";
}

bool Eventually(const std::function<bool()>& what, int seconds = 10) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (what()) return true;
    usleep(20000);
  }
  return what();
}

pid_t PidIn(const std::string& file) {
  return static_cast<pid_t>(std::atoi(ReadHostFile(file).c_str()));
}

class ChildSignals : public filetest::DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    mkdir(C("bin").c_str(), 0755);
    // A module program with a child of its own.
    Script("bin/WAIT.SH", "#!/bin/sh\necho $$ > " + tmp / "child.pid" + "\nsh -c 'echo $$ > " +
                              tmp / "sleep.pid" + "; exec sleep 300'\n");
  }
  void Script(const std::string& rel, const std::string& text) {
    WriteHostFile(C(rel), text);
    chmod(C(rel).c_str(), 0755);
  }
  // The program-start probe as a parent of WAIT.SH, headless, as a job of
  // its own (asJob) or in the test's process group.
  pid_t StartParent(bool asJob) {
    std::string cmd = "cd " + C() + " && DOS_CONSOLE=headless DOSDRIVES=" + tmp / "dosdrives.conf" +
                      " exec " EXEC_PROBE_EXE
                      " parent 'C:\\BIN\\WAIT.SH' </dev/null >/dev/null 2>&1";
    pid_t pid = fork();
    if (pid == 0) {
      if (asJob) setpgid(0, 0);
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  bool Started() {
    return Eventually(
        [&] { return ReadHostFile(tmp / "sleep.pid").find('\n') != std::string::npos; });
  }
  // An ending signal to the parent ends it by that signal, the module
  // program and the module program's child; outside a job the module
  // program must lead a group of its own.
  void EndingSignalsEndTheWholeJob(bool asJob) {
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
      unlink((tmp / "sleep.pid").c_str());
      pid_t parent = StartParent(asJob);
      ASSERT_TRUE(Started()) << sig;
      pid_t child = PidIn(tmp / "child.pid"), sleeper = PidIn(tmp / "sleep.pid");
      if (!asJob) {
        EXPECT_EQ(getpgid(child), child) << sig << ": the child shares a group";
      }
      kill(parent, sig);
      int status = 0;
      ASSERT_EQ(waitpid(parent, &status, 0), parent);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << ": status " << status;
      EXPECT_TRUE(Eventually([&] { return Gone(child); })) << sig << ": the module program runs on";
      EXPECT_TRUE(Eventually([&] { return Gone(sleeper); })) << sig << ": its child runs on";
      kill(sleeper, SIGKILL);
    }
  }
};

TEST_F(ChildSignals, TermReachesTheWholeJobAndThenEndsTheParent) {
  EndingSignalsEndTheWholeJob(true);
}

// Started from a script without job control the parent's group is the
// script's; the child's own group still ends whole.
TEST_F(ChildSignals, OutsideAJobTermReachesTheChildsWholeGroup) {
  EndingSignalsEndTheWholeJob(false);
}

TEST_F(ChildSignals, InterruptSentToTheParentEndsTheChildAndRaisesTheBreak) {
  dos::testing::StartHeadless();
  // Someone other than the child signals the parent while it waits.
  Script("bin/SLEEP.SH",
         "#!/bin/sh\nkill -INT " + std::to_string(getpid()) + " &\nexec sleep infinity\n");
  // The child never ends by itself: the passed-on signal ends it, or the
  // test never ends.
  EXPECT_EQ(dos::TryExec("\\BIN\\SLEEP.SH", ""), 0);
  EXPECT_TRUE(dos::BreakPending());
  dos::testing::StartHeadless();
}

TEST_F(ChildSignals, InterruptFromTheChildItselfIsTheChilds) {
  dos::testing::StartHeadless();
  Script("bin/INT.SH", "#!/bin/sh\nkill -INT $PPID\nsleep 0.2\n");
  EXPECT_EQ(dos::TryExec("\\BIN\\INT.SH", ""), 0);
  EXPECT_FALSE(dos::BreakPending());
}

}  // namespace
