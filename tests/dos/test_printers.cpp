// The printers: a file, a directory, a device node, a command, and the
// device errors after the timeout.

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "dos/console.h"
#include "dos/files.h"
#include "dos/program.h"
#include "dos/testing.h"
#include "test_files_fixture.h"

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
  t.Write("\x1B" "C\x48");
  EXPECT_EQ(ReadHostFile(tmp / "lpt1.out"), "alt\x1B" "C\x48");
  t.WriteLn("Zeile");
  EXPECT_EQ(ReadHostFile(tmp / "lpt1.out"), "alt\x1B" "C\x48Zeile\r\n");
  t.Close();
  t.Rewrite();  // a second job is appended too
  t.Write("\f");
  t.Close();
  EXPECT_EQ(ReadHostFile(tmp / "lpt1.out"), "alt\x1B" "C\x48Zeile\r\n\f");
}

TEST_F(PrinterTest, DirectoryGetsOneFilePerJob) {
  mkdir((tmp / "spool").c_str(), 0755);
  Load("LPT2 spool\n");
  for (const char* job : {"eins", "zwei"}) {
    dos::TextFile t;
    t.Assign("lpt2:");
    t.Rewrite();
    t.Write(job);
    t.Close();
  }
  EXPECT_EQ(ReadHostFile(tmp / "spool/LPT2-0001.PRN"), "eins");
  EXPECT_EQ(ReadHostFile(tmp / "spool/LPT2-0002.PRN"), "zwei");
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
  t.TryClose();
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
  EXPECT_LT(took, 3.0);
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

}  // namespace

// A printer that takes no more bytes blocks the write; Ctrl-Break (SIGINT)
// still ends the program there, with ^C and exit code 255.
TEST_F(PrinterTest, BreakEndsAWriteToAPrinterThatTakesNothing) {
  // Reads nothing and keeps no output of ours open, so the test ends at once.
  WriteHostFile(tmp / "stuck.sh", "#!/bin/sh\nexec sleep 10 2>/dev/null\n");
  chmod((tmp / "stuck.sh").c_str(), 0755);
  Load("LPT1 |" + tmp / "stuck.sh\n");
  dos::testing::StartHeadless();
  struct sigaction sa {}, old {};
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
