// One run at a time per site: a second start is refused with the holder
// named, or waits; a holder killed frees its locks; a program the holder
// starts runs in its run, and nothing else can claim to.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "dos/base/child_start.h"
#include "dos/command_line.h"
#include "dos/process/site_lock.h"
#include "support/host_files.h"

namespace {

using dos::kHoldLpt1;
using dos::kHoldLpt2;
using dos::kHoldSite;
using testsupport::ReadHostFile;
using testsupport::WriteHostFile;

constexpr unsigned kZorva = kHoldSite | kHoldLpt1 | kHoldLpt2;
constexpr unsigned kKalibro = kHoldLpt2;
constexpr unsigned kDrucken1 = kHoldLpt1;

std::string HostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// Until done() or 20 s; whether it came.
template <typename F>
bool Eventually(F done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class SiteLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir((site / "c").c_str(), 0755);
    WriteHostFile(site / "dosdrives.conf", "C:  c\nLPT2  lpt2.out\n");
    setenv("DOSDRIVES", (site / "dosdrives.conf").c_str(), 1);
    unsetenv("ZORVA_LOCK_WAIT");
  }
  void TearDown() override {
    for (pid_t p : holders) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
    dos::detail::ReleaseSiteLocks();
    unsetenv("DOSDRIVES");
    unsetenv("ZORVA_LOCK_WAIT");
  }

  // A process that takes the locks and holds them until Release (or is
  // killed); its pid once it holds them, or -1 when it was refused.
  pid_t Hold(unsigned which) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    int go[2];
    if (pipe(go) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
      alarm(60);
      close(ready[0]);
      close(go[1]);
      for (int g : goes) close(g);  // only the test ends a holder
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      char rc = static_cast<char>(dos::detail::TakeSiteLocks(which));
      if (write(ready[1], &rc, 1) != 1) _exit(9);
      char c;
      while (read(go[0], &c, 1) > 0) {
      }
      dos::detail::ReleaseSiteLocks();  // as at a program's end
      _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    char rc = 1;
    bool told = read(ready[0], &rc, 1) == 1;
    close(ready[0]);
    holders.push_back(pid);
    goes.push_back(go[1]);
    return told && rc == 0 ? pid : -1;
  }
  // Ends a holder normally.
  void Release(pid_t pid) {
    for (std::size_t i = 0; i < holders.size(); ++i)
      if (holders[i] == pid) {
        close(goes[i]);
        waitpid(pid, nullptr, 0);
        holders.erase(holders.begin() + static_cast<long>(i));
        goes.erase(goes.begin() + static_cast<long>(i));
        return;
      }
  }

  // A start that takes the locks and ends at once, its standard error in
  // err; started, not waited for.
  pid_t StartContender(unsigned which, bool wait) {
    std::string errFile = site / "contender.err";
    pid_t pid = fork();
    if (pid == 0) {
      alarm(60);
      for (int g : goes) close(g);
      if (wait) setenv("ZORVA_LOCK_WAIT", "1", 1);
      int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 2);
      int rc = dos::detail::TakeSiteLocks(which);
      dos::detail::ReleaseSiteLocks();  // as at a program's end
      _exit(rc);
    }
    return pid;
  }
  static int ExitCode(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int Contend(unsigned which, std::string& err) {
    int rc = ExitCode(StartContender(which, false));
    err = ReadHostFile(site / "contender.err");
    return rc;
  }
  // The line naming holder pid, for a refused or waiting start: how
  // ("not started: ") and what ("LPT2 of the site"), as a pattern.
  std::string HolderLine(const std::string& how, const std::string& what, pid_t pid) {
    return "dos_tests: " + how + what + " " + site.path() + " is in use by root on " + HostName() +
           " \\(dos_tests, pid " + std::to_string(pid) +
           "\\) since \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d";
  }

  testsupport::TempDir site{"zorva-lock"};
  std::vector<pid_t> holders;
  std::vector<int> goes;
};

TEST_F(SiteLockTest, ASecondStartIsRefusedWithTheHolderNamedAndTakesNothing) {
  struct Case {
    unsigned holds, asks;
    const char* busy;  // "" when the second start runs
  } cases[] = {
      {kZorva, kZorva, "the site"},
      {kZorva, kKalibro, "LPT2 of the site"},
      {kZorva, kDrucken1, "LPT1 of the site"},
      {kKalibro, kZorva, "LPT2 of the site"},  // ZORVA has taken the site and LPT1 by then
      {kKalibro, kDrucken1, ""},
      {kDrucken1, kKalibro, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.holds) + " held, " + std::to_string(c.asks) + " asked");
    pid_t holder = Hold(c.holds);
    ASSERT_GT(holder, 0);
    std::string words = ReadHostFile(site / "lock/LPT2");
    std::string err;
    int rc = Contend(c.asks, err);
    if (*c.busy == 0) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(rc, 75);
      std::string line = HolderLine("not started: ", c.busy, holder);
      EXPECT_TRUE(std::regex_match(
          err, std::regex(line + " \\(exit code 75; with ZORVA_LOCK_WAIT=1 it waits\\)\n")))
          << err;
      // The holder's words stay; what the refused start took is free again.
      EXPECT_EQ(ReadHostFile(site / "lock/LPT2"), words);
    }
    Release(holder);
    EXPECT_EQ(Contend(kZorva, err), 0) << err;
    // A normal end takes its words along.
    EXPECT_EQ(ReadHostFile(site / "lock/site"), "");
  }
  struct stat st {};
  ASSERT_EQ(stat((site / "lock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) << std::oct << st.st_mode;
}

TEST_F(SiteLockTest, WithZorvaLockWaitASecondStartWaitsForTheHolder) {
  pid_t holder = Hold(kKalibro);
  ASSERT_GT(holder, 0);
  pid_t waiting = StartContender(kZorva, true);
  std::regex said(HolderLine("waiting: ", "LPT2 of the site", holder) + "\n");
  ASSERT_TRUE(Eventually([&] {
    return std::regex_match(ReadHostFile(site / "contender.err"), said);
  })) << ReadHostFile(site / "contender.err");
  EXPECT_EQ(waitpid(waiting, nullptr, WNOHANG), 0) << "it did not wait";
  Release(holder);
  EXPECT_EQ(ExitCode(waiting), 0);
}

TEST_F(SiteLockTest, AHolderKilledFreesItsLocks) {
  pid_t holder = Hold(kZorva);
  ASSERT_GT(holder, 0);
  std::string err;
  ASSERT_EQ(Contend(kKalibro, err), 75);
  kill(holder, SIGKILL);
  Release(holder);
  // Its words are left behind; the next holder's replace them.
  EXPECT_NE(ReadHostFile(site / "lock/site").find(" pid=" + std::to_string(holder) + " "),
            std::string::npos);
  pid_t next = Hold(kZorva);
  ASSERT_GT(next, 0);
  EXPECT_NE(ReadHostFile(site / "lock/site").find(" pid=" + std::to_string(next) + " "),
            std::string::npos);
}

// KALIBRO started by a holder of LPT2 the way a program start hands the
// locks down runs; a start that names a descriptor that is not the holder's
// lock is refused like any other.
TEST_F(SiteLockTest, AProgramTheHolderStartsRunsInItsRun) {
  ASSERT_EQ(dos::detail::TakeSiteLocks(kZorva), 0);
  std::string entry = dos::detail::LocksForChildEntry();
  int lpt2 = -1;
  for (int fd : dos::detail::LockDescriptors())
    if (entry.find("LPT2:" + std::to_string(fd)) != std::string::npos) lpt2 = fd;
  ASSERT_GE(lpt2, 0) << entry;
  int otherOpen = open((site / "lock/LPT2").c_str(), O_RDONLY);  // not locked by this open
  int otherFile = open((site / "dosdrives.conf").c_str(), O_RDONLY);
  ASSERT_GE(otherOpen, 0);
  struct Case {
    const char* what;
    std::string entry;
    bool kept;  // the descriptors stay open across exec
    int rc;
  } cases[] = {
      {"handed down", entry, true, 0},
      {"named, but closed at exec", entry, false, 75},
      {"another open of the lock file", "DOS_SITE_LOCKS=LPT2:" + std::to_string(otherOpen), true,
       75},
      {"another file", "DOS_SITE_LOCKS=LPT2:" + std::to_string(otherFile), true, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string keys = site / "keys";
    WriteHostFile(keys, "X");
    int in = open(keys.c_str(), O_RDONLY | O_CLOEXEC);
    int err = open((site / "kalibro.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dos::detail::ChildSetup setup;
    setup.argv = {KALIBRO_EXE};
    setup.dir = site / "c";
    setup.input = in;
    setup.errors = err;
    setup.env = {c.entry, "DOS_CONSOLE=headless"};
    bool kept = c.kept;
    int fds[] = {otherOpen, otherFile};
    setup.inChild = [kept, fds] {
      if (kept) dos::detail::KeepLocksAcrossExec();
      for (int fd : fds) fcntl(fd, F_SETFD, 0);
    };
    dos::detail::Child child = dos::detail::StartChild(setup);
    close(in);
    close(err);
    ASSERT_TRUE(child.Started());
    int status = dos::detail::WaitForChild(child.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.rc)
        << status << ": " << ReadHostFile(site / "kalibro.err");
    if (c.rc == 0) {
      EXPECT_NE(ReadHostFile(site / "lpt2.out"), "");
    }
  }
  close(otherOpen);
  close(otherFile);
}

// A lock that cannot be had as it should stops the start (exit code 1),
// following no link.
TEST_F(SiteLockTest, ALockInTheWrongShapeStopsTheStartAndFollowsNoLink) {
  std::string secret = site / "secret";
  WriteHostFile(secret, "root only\n");
  chmod(secret.c_str(), 0600);
  mkdir((site / "elsewhere").c_str(), 0700);
  auto lockDir = [&] { mkdir((site / "lock").c_str(), 01777); };
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* said;
  } cases[] = {
      {"lock/site a link",
       [&] {
         lockDir();
         symlink(secret.c_str(), (site / "lock/site").c_str());
       },
       "lock/site cannot be opened: a symbolic link, which is not followed\n"},
      {"lock/site a dangling link",
       [&] {
         lockDir();
         symlink((site / "elsewhere/site").c_str(), (site / "lock/site").c_str());
       },
       "lock/site cannot be opened: a symbolic link, which is not followed\n"},
      {"lock/ a link", [&] { symlink((site / "elsewhere").c_str(), (site / "lock").c_str()); },
       "lock cannot be opened: a symbolic link, which is not followed\n"},
      {"lock/site a FIFO",
       [&] {
         lockDir();
         mkfifo((site / "lock/site").c_str(), 0666);
       },
       "lock/site: not a regular file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    std::string err;
    EXPECT_EQ(Contend(kZorva, err), 1) << err;
    EXPECT_EQ(err, "dos_tests: not started: the site lock " + site / c.said);
    EXPECT_EQ(ReadHostFile(secret), "root only\n");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(site / "elsewhere/site")));
    std::filesystem::remove_all(site / "lock");
  }
}

// Without a drive map there is no site: nothing is locked or made.
TEST_F(SiteLockTest, WithoutADriveMapThereIsNoLock) {
  testsupport::TempDir bare{"zorva-nomap"};
  unsetenv("DOSDRIVES");
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(bare.path());
  std::string err;
  int rc = Contend(kZorva, err);
  std::filesystem::current_path(before);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(err, "");
  EXPECT_TRUE(std::filesystem::is_empty(bare.path()));
  // Nor for a child started on the map made for it in the temporary
  // directory.
  EXPECT_EQ(dos::detail::LocksForChildEntry(true), "DOS_SITE_LOCKS=none");
  WriteHostFile(bare / "dosdrives-made", "C:  " + bare.path() + "\n");
  setenv("DOSDRIVES", (bare / "dosdrives-made").c_str(), 1);
  setenv("DOS_SITE_LOCKS", "none", 1);
  rc = Contend(kZorva, err);
  unsetenv("DOS_SITE_LOCKS");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(err, "");
  EXPECT_FALSE(std::filesystem::exists(bare / "lock"));
}

}  // namespace
