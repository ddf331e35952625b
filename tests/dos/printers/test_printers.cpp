// The printers: a file, a directory, a device node, a command, and the
// device errors after the timeout.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dos/console.h"
#include "dos/files.h"
#include "dos/printers/printer.h"
#include "dos/program.h"
#include "dos/testing/testing.h"
#include "support/files_fixture.h"

namespace {

using filetest::HostExists;
using filetest::ReadHostFile;
using filetest::WriteHostFile;

class PrinterTest : public filetest::DriveTest {
 protected:
  // Seconds a call took.
  template <typename F>
  static double Timed(F f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

TEST_F(PrinterTest, FileIsAppendedAndEveryWriteReachesItAtOnce) {
  Load("LPT1 " + tmp / "lpt1.out\n");
  WriteHostFile(tmp / "lpt1.out", "alt");
  dos::TextFile t;
  t.Assign("LPT1");
  t.Rewrite();
  t.Write(
      "\x1B"
      "C\x48");
  EXPECT_EQ(ReadHostFile(tmp / "lpt1.out"),
            "alt\x1B"
            "C\x48");
  t.WriteLn("Zeile");
  EXPECT_EQ(ReadHostFile(tmp / "lpt1.out"),
            "alt\x1B"
            "C\x48Zeile\r\n");
  t.Close();
  t.Rewrite();  // a second job is appended too
  t.Write("\f");
  t.Close();
  EXPECT_EQ(ReadHostFile(tmp / "lpt1.out"),
            "alt\x1B"
            "C\x48Zeile\r\n\f");
}

// Each job file as writable as the umask lets it be, as every file the
// programs make (a site's operators share the directory).
TEST_F(PrinterTest, DirectoryGetsOneFilePerJob) {
  mkdir((tmp / "spool").c_str(), 0755);
  Load("LPT2 spool\n");
  mode_t old = umask(002);
  for (const char* job : {"eins", "zwei"}) {
    dos::TextFile t;
    t.Assign("lpt2:");
    t.Rewrite();
    t.Write(job);
    t.Close();
  }
  umask(old);
  EXPECT_EQ(ReadHostFile(tmp / "spool/LPT2-0001.PRN"), "eins");
  EXPECT_EQ(ReadHostFile(tmp / "spool/LPT2-0002.PRN"), "zwei");
  for (const char* job : {"spool/LPT2-0001.PRN", "spool/LPT2-0002.PRN"}) {
    struct stat st {};
    ASSERT_EQ(stat((tmp / job).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u) << job;
  }
}

// The job files of a printer directory: the next number is one above the
// highest there, read with a bounded parse; past the largest, the lowest
// free one.
TEST_F(PrinterTest, JobNumbersAreBoundedAndFindAFreeOne) {
  struct Case {
    std::vector<std::string> there;
    std::string next;
  } cases[] = {
      {{}, "LPT1-0001.PRN"},
      {{"LPT1-0041.PRN", "LPT1-0050.pdf", "LPT1-12abc", "LPT2-0100.PRN", "LPT1-.PRN"},
       "LPT1-0051.PRN"},
      {{"LPT1-9999.PRN"}, "LPT1-10000.PRN"},
      {{"LPT1-999999998.PRN"}, "LPT1-999999999.PRN"},
      {{"LPT1-2147483647.PRN", "LPT1-0001.PRN", "LPT1-0003.pdf"}, "LPT1-0002.PRN"},
      {{"LPT1-99999999999999999999999999.PRN", "LPT1-0002.PRN"}, "LPT1-0001.PRN"},
  };
  int round = 0;
  for (const Case& c : cases) {
    std::string dir = tmp / ("spool" + std::to_string(++round));
    mkdir(dir.c_str(), 0755);
    for (const std::string& name : c.there) WriteHostFile(dir + "/" + name, "old");
    Load("LPT1 " + dir + "\n");
    dos::TextFile t;
    t.Assign("LPT1");
    t.Rewrite();
    EXPECT_EQ(t.TryWrite("neu"), 0);
    EXPECT_EQ(t.TryClose(), 0);
    EXPECT_EQ(ReadHostFile(dir + "/" + c.next), "neu") << c.next;
  }
}

// A printer directory on a full disk: the readiness loop's retries write
// to one job file, which gets the job once there is room; a job that never
// got a byte leaves no file.
TEST_F(PrinterTest, FullDirectoryMakesOneJobFileAtMost) {
  std::string spool = tmp / "spool";
  mkdir(spool.c_str(), 0755);
  if (mount("tmpfs", spool.c_str(), "tmpfs", 0, "size=16k") != 0)
    GTEST_SKIP() << "cannot mount a small file system (as root): " << std::strerror(errno);
  auto fill = [&] {
    int fd = open((spool + "/fill").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
  };
  auto jobs = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(spool))
      if (e.path().filename() != "fill") names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  fill();
  Load("LPT1 " + spool + " timeout=0.01\n");
  {
    dos::TextFile t;
    t.Assign("LPT1");
    t.Rewrite();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t.TryWrite(std::string(1, '\0')), dos::kDeviceOutOfPaper);
    EXPECT_LE(jobs().size(), 1u);
    unlink((spool + "/fill").c_str());
    EXPECT_EQ(t.TryWrite(std::string(1, '\0')), 0);
    EXPECT_EQ(t.TryWrite("ok"), 0);
    EXPECT_EQ(t.TryClose(), 0);
  }
  EXPECT_EQ(jobs(), std::vector<std::string>{"LPT1-0001.PRN"});
  EXPECT_EQ(ReadHostFile(spool + "/LPT1-0001.PRN"), std::string("\0ok", 3));
  fill();
  for (bool closed : {true, false}) {
    dos::TextFile t;
    t.Assign("LPT1");
    t.Rewrite();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t.TryWrite("x"), dos::kDeviceOutOfPaper);
    if (closed) (void)t.TryClose();  // out of paper as above; else the job ends with its channel
  }
  EXPECT_EQ(jobs(), std::vector<std::string>{"LPT1-0001.PRN"});
  umount(spool.c_str());
}

TEST_F(PrinterTest, CommandGetsTheBytesOnItsInput) {
  Load("LPT1 |tee -a " + tmp / "cmd.out" + " timeout=0.1\n");
  dos::TextFile t;
  t.Assign("LPT1");
  t.Rewrite();
  t.WriteLn("Etikett");
  t.Write("\x0F\x12");
  t.Close();  // waits for the command
  EXPECT_EQ(ReadHostFile(tmp / "cmd.out"), "Etikett\r\n\x0F\x12");
}

TEST_F(PrinterTest, CommandThatFailsOrEndsEarly) {
  // Reads all it is given, then fails: the write goes through, the close
  // reports the failure.
  WriteHostFile(tmp / "fails", "#!/bin/sh\ncat > /dev/null\nexit 3\n");
  chmod((tmp / "fails").c_str(), 0755);
  Load("LPT1 |" + tmp / "fails" + " timeout=0.1\nLPT2 |false timeout=0.1\n");
  dos::TextFile t;
  t.Assign("LPT1");
  t.Rewrite();
  EXPECT_EQ(t.TryWrite("x"), 0);
  EXPECT_EQ(t.TryClose(), dos::kDeviceWriteFault);

  // Fails at once: whether it has gone before the write or after it, the
  // fault is reported exactly once, at the write or at the close.
  t.Assign("LPT2");
  t.Rewrite();
  int atWrite = t.TryWrite("x");
  int atClose = t.TryClose();
  EXPECT_EQ(atWrite == 0 ? atClose : atWrite, dos::kDeviceWriteFault);
  EXPECT_TRUE(atWrite == 0 || atClose == 0) << atWrite << " " << atClose;

  Load("LPT2 |head -c 1 timeout=0.1\n");
  t.Assign("LPT2");
  t.Rewrite();
  std::string lots(200000, 'x');
  // head has gone after one byte: a write fault, not the end of us.
  EXPECT_EQ(t.TryWrite(lots), dos::kDeviceWriteFault);
  (void)t.TryClose();  // the fault was seen above
}

TEST_F(PrinterTest, MissingCommandIsNotReady) {
  Load("LPT1 |" + tmp / "no-such-program" + " timeout=0.2\n");
  dos::TextFile t;
  t.Assign("LPT1");
  EXPECT_EQ(t.TryRewrite(), 0);  // as DOS: the open does not look
  int rc = 0;
  double took = Timed([&] { rc = t.TryWrite(std::string(1, '\0')); });
  EXPECT_EQ(rc, dos::kDeviceNotReady);
  EXPECT_GE(took, 0.2);
}

TEST_F(PrinterTest, MissingDirectoryWaitsTheTimeoutThenWorksOnceThere) {
  Load("LPT1 " + tmp / "later/lpt1.out" + " timeout=0.3\n");
  dos::TextFile t;
  t.Assign("LPT1");
  ASSERT_EQ(t.TryRewrite(), 0);
  int rc = 0;
  double took = Timed([&] { rc = t.TryWrite(std::string(1, '\0')); });
  EXPECT_EQ(rc, dos::kDeviceNotReady);
  EXPECT_GE(took, 0.3);
  took = Timed([&] { rc = t.TryWrite(std::string(1, '\0')); });  // a readiness loop asks again
  EXPECT_EQ(rc, dos::kDeviceNotReady);
  EXPECT_GE(took, 0.3);

  mkdir((tmp / "later").c_str(), 0755);
  EXPECT_EQ(t.TryWrite(std::string(1, '\0')), 0);
  EXPECT_EQ(t.TryWrite("ok"), 0);
  EXPECT_EQ(t.TryClose(), 0);
  EXPECT_EQ(ReadHostFile(tmp / "later/lpt1.out"), std::string("\0ok", 3));
}

TEST_F(PrinterTest, DeviceNodesAndTheirErrors) {
  if (!HostExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Load("LPT1 /dev/null\nLPT2 /dev/full timeout=0.1\n");
  dos::TextFile t;
  t.Assign("LPT1");
  t.Rewrite();
  EXPECT_EQ(t.TryWrite("x"), 0);
  t.Close();
  t.Assign("LPT2");
  t.Rewrite();
  EXPECT_EQ(t.TryWrite("x"), dos::kDeviceOutOfPaper);
  try {
    t.Write("x");
    ADD_FAILURE() << "no error";
  } catch (const dos::RuntimeError& e) {
    EXPECT_EQ(e.code, 159);
    EXPECT_EQ(e.where, "write LPT2");
  }
}

TEST_F(PrinterTest, PipeWithoutReaderIsNotReadyInsteadOfHanging) {
  ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0644), 0);
  Load("LPT1 " + tmp / "fifo" + " timeout=0.1\n");
  dos::TextFile t;
  t.Assign("LPT1");
  ASSERT_EQ(t.TryRewrite(), 0);
  EXPECT_EQ(t.TryWrite("x"), dos::kDeviceNotReady);
}

TEST_F(PrinterTest, UnmappedPrinterIsNotReadyAfterTheDefaultSecond) {
  dos::TextFile t;
  t.Assign("LPT2");
  ASSERT_EQ(t.TryRewrite(), 0);
  int rc = 0;
  double took = Timed([&] { rc = t.TryWrite("x"); });
  EXPECT_EQ(rc, dos::kDeviceNotReady);
  EXPECT_GE(took, 1.0);
  // Reading a printer gives its end at once.
  ASSERT_EQ(t.TryReset(), 0);
  EXPECT_TRUE(t.Eof());
}

// Printer commands that misbehave, each for a whole job: the job ends within
// a few timeouts with the device error, the command is gone, its standard
// error never reaches ours, and its last line stands in the failure note and
// the host log.
TEST_F(PrinterTest, CommandsThatStallNeverReadFailOrTalk) {
  struct Case {
    const char* name;
    const char* script;  // $0 is the script; it notes its pid in $0.pid
    std::size_t job;
    int atWrite, atClose;  // -1: either may report it (a race), the other then 0
    const char* note;      // the failure note, "" for none
    const char* logged;    // in the log line of the failure, "" for no line
  } cases[] = {
      {"stalls after 1000 bytes", "head -c 1000 > /dev/null\nexec sleep infinity\n", 137 * 1024,
       dos::kDeviceNotReady, 0, "", "LPT1 |%s: took nothing for 0.3 s (device error 152)"},
      {"never reads, keeps running", "exec sleep infinity\n", 100, 0, dos::kDeviceNotReady, "",
       "took nothing for 0.3 s, the job is lost (device error 152)"},
      {"fails at once with a message",
       "echo 'lp: The printer or class does not exist.' >&2\nexit 1\n", 100, -1,
       dos::kDeviceWriteFault, "LPT1: lp: The printer or class does not exist.",
       "(device error 160); its message: lp: The printer or class does not exist."},
      {"takes all, then fails",
       "cat > /dev/null\necho first >&2\necho 'no such queue' >&2\nexit 3\n", 137 * 1024, 0,
       dos::kDeviceWriteFault, "LPT1: no such queue",
       "the command ended with status 3 (device error 160); its message: no such queue"},
      {"ends without taking the job", "sleep 0.2\n", 100, 0, dos::kDeviceWriteFault, "",
       "the command ended without taking the last 100 bytes of the job (device error 160)"},
      {"talks on its standard error and prints", "echo 'job 17 queued' >&2\ncat > \"$0.out\"\n",
       137 * 1024, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string script = tmp / "cmd.sh";
    unlink((script + ".pid").c_str());
    unlink((tmp / "lpt.log").c_str());
    WriteHostFile(script, std::string("#!/bin/sh\necho $$ > \"$0.pid\"\n") + c.script);
    chmod(script.c_str(), 0755);
    Load("LPT1 |" + script + " timeout=0.3\nLOG lpt.log\n");
    std::string job(c.job, 'j');

    // Our standard error, to see that the command's does not come there.
    std::string ours = tmp / "stderr";
    int saved = dup(2);
    int to = open(ours.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(to, 2);
    close(to);
    dos::TextFile t;
    t.Assign("LPT1");
    t.Rewrite();
    int atWrite = -2, atClose = -2;
    // The command never ends by itself: the timeout ends it, or the test
    // never ends.
    atWrite = t.TryWrite(job);
    atClose = t.TryClose();
    std::string note = dos::detail::PrinterFailureNote();
    dup2(saved, 2);
    close(saved);

    if (c.atWrite >= 0) {
      EXPECT_EQ(atWrite, c.atWrite);
      EXPECT_EQ(atClose, c.atWrite == 0 ? c.atClose : 0);
    } else {
      EXPECT_EQ(atWrite == 0 ? atClose : atWrite, c.atClose) << atWrite << " " << atClose;
      EXPECT_TRUE(atWrite == 0 || atClose == 0) << atWrite << " " << atClose;
    }
    EXPECT_EQ(note, c.note);
    EXPECT_EQ(ReadHostFile(ours), "");
    std::string log = ReadHostFile(tmp / "lpt.log");
    if (*c.logged == 0) {
      EXPECT_EQ(log, "");
    } else {
      char want[512];
      std::snprintf(want, sizeof want, c.logged, script.c_str());
      EXPECT_NE(log.find(want), std::string::npos) << log;
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }
    if (*c.logged == 0 && c.atClose == 0) {
      EXPECT_EQ(ReadHostFile(script + ".out"), job);
    }
    // Nothing of the job runs on.
    std::string pid = ReadHostFile(script + ".pid");
    ASSERT_FALSE(pid.empty());
    EXPECT_NE(kill(std::stoi(pid), 0), 0) << "still running";
  }
}

// A readiness loop that finds the printer missing again and again logs it
// once, and again only after the printer has worked in between.
TEST_F(PrinterTest, RepeatedFailureIsLoggedOnce) {
  Load("LPT1 " + tmp / "later/lpt1.out" + " timeout=0.01\nLOG lpt.log\n");
  dos::TextFile t;
  t.Assign("LPT1");
  t.Rewrite();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t.TryWrite(std::string(1, '\0')), dos::kDeviceNotReady);
  mkdir((tmp / "later").c_str(), 0755);
  EXPECT_EQ(t.TryWrite(std::string(1, '\0')), 0);
  EXPECT_EQ(t.TryClose(), 0);
  unlink((tmp / "later/lpt1.out").c_str());
  rmdir((tmp / "later").c_str());
  t.Rewrite();
  EXPECT_EQ(t.TryWrite("x"), dos::kDeviceNotReady);
  std::string log = ReadHostFile(tmp / "lpt.log");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_NE(
      log.find("LPT1 " + tmp / "later/lpt1.out" + ": No such file or directory (device error 152)"),
      std::string::npos)
      << log;
}

// A serial or USB-serial printer: the bytes arrive as sent (no CR put before
// LF), and the port keeps its speed.
TEST_F(PrinterTest, TerminalPrinterIsRawAndKeepsItsSpeed) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string name = ptsname(master);
  int slave = open(name.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  struct termios before {};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  cfsetospeed(&before, B9600);
  cfsetispeed(&before, B9600);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
  ASSERT_NE(before.c_oflag & OPOST, 0u);  // the line discipline would add CRs

  Load("LPT1 " + name + " timeout=0.3\n");
  dos::TextFile t;
  t.Assign("LPT1");
  t.Rewrite();
  const std::string job =
      "Zeile 1\r\nZeile 2\n\x1B"
      "C\x08\x0C" +
      std::string(1, '\0') + "\x7F\xE4\x0D\x11\x13";
  EXPECT_EQ(t.TryWrite(job), 0);
  EXPECT_EQ(t.TryClose(), 0);

  std::string got;
  char buf[256];
  for (int tries = 0; got.size() < job.size() && tries < 100; ++tries) {
    struct pollfd p {
      master, POLLIN, 0
    };
    if (poll(&p, 1, 50) <= 0) continue;
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, job);
  struct termios after {};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(cfgetospeed(&after), B9600);
  EXPECT_EQ(after.c_cflag, before.c_cflag);  // size, parity, flow control as they were
  EXPECT_EQ(after.c_oflag & OPOST, 0u);
  EXPECT_EQ(after.c_lflag & (ECHO | ICANON), 0u);
  close(slave);
  close(master);
}

}  // namespace

// A printer that takes no more bytes blocks the write; Ctrl-Break (SIGINT)
// still ends the program there, with ^C and exit code 255.
TEST_F(PrinterTest, BreakEndsAWriteToAPrinterThatTakesNothing) {
  // Reads nothing and keeps no output of ours open, so the test ends at once.
  WriteHostFile(tmp / "stuck.sh", "#!/bin/sh\nexec sleep 10 2>/dev/null\n");
  chmod((tmp / "stuck.sh").c_str(), 0755);
  Load("LPT1 |" + tmp / "stuck.sh\n");
  dos::testing::StartHeadless();
  struct sigaction sa {
  }, old{};
  sa.sa_handler = [](int) { dos::RaiseBreak(); };
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &old);  // no SA_RESTART, as the programs have it
  dos::TextFile t;
  t.Assign("LPT1");
  t.Rewrite();
  pthread_t self = pthread_self();
  std::thread breaker([self] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pthread_kill(self, SIGINT);
  });
  int code = -1;
  try {
    t.Write(std::string(1 << 20, 'x'));  // far more than a pipe holds
  } catch (const dos::HaltRequest& h) {
    code = h.code;
  }
  breaker.join();
  sigaction(SIGINT, &old, nullptr);
  EXPECT_EQ(code, 255);
  EXPECT_EQ(dos::testing::ScreenRow(1).substr(0, 2), "^C");
}
