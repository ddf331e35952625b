// The socket printer against a listener on this host: one connection per
// job with its bytes exact, a refused port, a listener that stops reading,
// one that closes in mid-job, the end of a job (a half-close, a printer that
// takes nothing more, a reset), a port that drops SYNs, Ctrl-Break at the
// end of a job, and bad map lines.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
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

using filetest::ReadHostFile;
using filetest::WriteHostFile;

// A printer on 127.0.0.1: a listening socket on a free port, or on the one
// given.
class Listener {
 public:
  explicit Listener(int port = 0, int receiveBuffer = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (receiveBuffer > 0)
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t len = sizeof a;
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 4) == 0 &&
          getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { Stop(); }
  void Stop() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool ok() const { return ok_; }
  int port() const { return port_; }
  std::string Target() const { return "127.0.0.1:" + std::to_string(port_); }
  // One connection within ms, -1 when none came.
  int Accept(int ms) {
    struct pollfd p {
      fd_, POLLIN, 0
    };
    if (poll(&p, 1, ms) != 1) return -1;
    return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }
  // What a connection brings until its end.
  static std::string ReadAll(int conn) {
    std::string all;
    char buf[65536];
    ssize_t n;
    while ((n = read(conn, buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
    close(conn);
    return all;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  bool ok_ = false;
};

class SocketPrinterTest : public filetest::DriveTest {
 protected:
  static double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
  }
  std::string Log() { return ReadHostFile(tmp / "lpt.log"); }
};

TEST_F(SocketPrinterTest, EachJobIsOneConnectionWithItsBytesExact) {
  Listener printer;
  ASSERT_TRUE(printer.ok());
  Load("LPT1 socket " + printer.Target() + " timeout=2\nLOG lpt.log\n");
  std::string binary;
  for (int c = 0; c < 256; ++c) binary += static_cast<char>(c);
  std::vector<std::string> got;
  std::thread reader([&] {
    for (int conn; got.size() < 2 && (conn = printer.Accept(5000)) >= 0;)
      got.push_back(Listener::ReadAll(conn));
  });
  for (const char* label : {"eins", "zwei"}) {
    dos::TextFile t;
    t.Assign("LPT1");
    t.Rewrite();
    t.Write(std::string(1, '\0'));
    t.WriteLn(label);
    t.Write(binary + std::string(300000, 'x'));  // more than the socket buffers hold at once
    EXPECT_EQ(t.TryClose(), 0);
  }
  reader.join();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::string(1, '\0') + "eins\r\n" + binary + std::string(300000, 'x'));
  EXPECT_EQ(got[1], std::string(1, '\0') + "zwei\r\n" + binary + std::string(300000, 'x'));
  // A job without a byte opens no connection.
  {
    dos::TextFile t;
    t.Assign("LPT1");
    t.Rewrite();
    EXPECT_EQ(t.TryClose(), 0);
  }
  EXPECT_LT(printer.Accept(200), 0);
  EXPECT_EQ(Log(), "");
}

// A refused port and an unknown host are not ready after the timeout; a
// readiness loop finds the printer once it listens, and the job has only
// the byte that went through.
TEST_F(SocketPrinterTest, RefusedOrUnknownIsNotReadyUntilThePrinterIsThere) {
  int port = 0;
  {
    Listener gone;
    ASSERT_TRUE(gone.ok());
    port = gone.port();
  }
  std::string target = "127.0.0.1:" + std::to_string(port);
  Load("LPT1 socket " + target +
       " timeout=0.3\nLPT2 socket no-such-printer.invalid:9100 timeout=0.3\n" + "LOG lpt.log\n");
  dos::TextFile t;
  t.Assign("LPT1");
  t.Rewrite();
  for (int i = 0; i < 2; ++i) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(t.TryWrite(std::string(1, '\0')), dos::kDeviceNotReady);
    EXPECT_GE(Seconds(start), 0.3);
  }
  EXPECT_NE(Log().find("LPT1 socket " + target + ": Connection refused (device error 152)"),
            std::string::npos)
      << Log();
  Listener printer(port);
  ASSERT_TRUE(printer.ok()) << "port " << port << " taken meanwhile";
  std::string got;
  std::thread reader([&] {
    if (int conn = printer.Accept(5000); conn >= 0) got = Listener::ReadAll(conn);
  });
  EXPECT_EQ(t.TryWrite(std::string(1, '\0')), 0);
  EXPECT_EQ(t.TryWrite("ok"), 0);
  EXPECT_EQ(t.TryClose(), 0);
  reader.join();
  EXPECT_EQ(got, std::string("\0ok", 3));

  dos::TextFile u;
  u.Assign("LPT2");
  u.Rewrite();
  EXPECT_EQ(u.TryWrite("x"), dos::kDeviceNotReady);
  EXPECT_NE(Log().find("LPT2 socket no-such-printer.invalid:9100: unknown host "
                       "no-such-printer.invalid"),
            std::string::npos)
      << Log();
}

// A printer that stops taking bytes is not ready after the timeout; one that
// closes the connection in mid-job is a write fault. Neither holds the job
// much longer than the timeout.
TEST_F(SocketPrinterTest, StoppedOrClosedPrinterFailsTheJob) {
  struct Case {
    const char* name;
    bool closes;  // after 1000 bytes; else it takes nothing
    int code;
    const char* logged;
  } cases[] = {
      {"stops reading", false, dos::kDeviceNotReady,
       "took nothing for 0.3 s, the job is aborted, not printed (device error 152)"},
      {"closes in mid-job", true, dos::kDeviceWriteFault, "(device error 160)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink((tmp / "lpt.log").c_str());
    Listener printer(0, 4096);
    ASSERT_TRUE(printer.ok());
    Load("LPT1 socket " + printer.Target() + " timeout=0.3\nLOG lpt.log\n");
    int conn = -1;
    std::thread side([&] {
      conn = printer.Accept(5000);
      if (!c.closes) return;
      char buf[1000];
      std::size_t have = 0;
      ssize_t n;
      while (have < sizeof buf && (n = read(conn, buf, sizeof buf - have)) > 0) have += n;
      close(conn);  // with bytes unread: the connection is reset
      conn = -1;
    });
    dos::TextFile t;
    t.Assign("LPT1");
    t.Rewrite();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(t.TryWrite(std::string(16 << 20, 'j')), c.code);
    EXPECT_LT(Seconds(start), 3.0);
    side.join();
    if (conn >= 0) close(conn);
    EXPECT_NE(Log().find("LPT1 socket " + printer.Target() + ": "), std::string::npos) << Log();
    EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
  }
}

// The end of a job: a printer that ends its sending side at once but reads
// on gets the whole job; one that takes nothing more has the job aborted
// (a reset: what it had not taken never reaches it, so it drops the job);
// one that resets in the end is a write fault.
TEST_F(SocketPrinterTest, CloseCompletesAbortsOrReportsTheReset) {
  struct Case {
    const char* name;
    int receiveBuffer;
    std::size_t job;
    int code;
    const char* logged;  // "" for none
  } cases[] = {
      {"half-closes at once, reads on", 0, 300000, 0, ""},
      {"takes nothing more", 4096, 8000, dos::kDeviceNotReady,
       ": took nothing for 0.3 s, the job is aborted, not printed (device error 152)"},
      {"resets", 4096, 8000, dos::kDeviceWriteFault,
       ": Connection reset by peer, the job is not printed whole (device error 160)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink((tmp / "lpt.log").c_str());
    Listener printer(0, c.receiveBuffer);
    ASSERT_TRUE(printer.ok());
    Load("LPT1 socket " + printer.Target() + " timeout=0.3\nLOG lpt.log\n");
    std::string name = c.name;
    std::atomic<bool> closing{false}, closed{false};
    std::string got;
    int readError = 0;
    std::thread side([&] {
      int conn = printer.Accept(5000);
      if (conn < 0) return;
      if (name == "resets") {
        char buf[1000];
        while (!closing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (read(conn, buf, sizeof buf) <= 0) return;
        close(conn);  // with bytes unread: a reset
        return;
      }
      if (name == "takes nothing more") {
        while (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      } else {
        shutdown(conn, SHUT_WR);
      }
      char buf[65536];
      ssize_t n;
      while ((n = read(conn, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
      readError = n < 0 ? errno : 0;
      close(conn);
    });
    dos::TextFile t;
    t.Assign("LPT1");
    t.Rewrite();
    EXPECT_EQ(t.TryWrite(std::string(c.job, 'j')), 0);
    closing = true;
    EXPECT_EQ(t.TryClose(), c.code);
    closed = true;
    side.join();
    if (c.code == 0) {
      EXPECT_EQ(got, std::string(c.job, 'j'));
      EXPECT_EQ(Log(), "");
    } else {
      EXPECT_NE(Log().find("LPT1 socket " + printer.Target() + c.logged), std::string::npos)
          << Log();
    }
    if (name == "takes nothing more") {
      EXPECT_EQ(readError, ECONNRESET) << "the job was not aborted";
      EXPECT_LT(got.size(), c.job);
    }
  }
}

// A port that drops every SYN (a listener whose queue is full): the connect
// is not ready after the timeout once, not the timeout and then another.
TEST_F(SocketPrinterTest, ConnectThatGetsNoAnswerTakesTheTimeoutOnce) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 0), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  // One connection fills the queue; the listener never accepts it.
  int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  std::string target = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  Load("LPT1 socket " + target + " timeout=1\nLOG lpt.log\n");
  dos::TextFile t;
  t.Assign("LPT1");
  t.Rewrite();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(t.TryWrite("x"), dos::kDeviceNotReady);
  double took = Seconds(start);
  EXPECT_GE(took, 1.0);
  EXPECT_LT(took, 1.75) << "twice the timeout is 2 s";
  EXPECT_NE(Log().find("LPT1 socket " + target + ": no answer from " + target +
                       " within the timeout (device error 152)"),
            std::string::npos)
      << Log();
  close(filler);
  close(fd);
}

// Ctrl-Break (SIGINT) at the end of a job a printer does not finish ends
// the program there, within a second of the signal, with exit code 255 and
// no device error: a command that reads nothing of what is in its pipe, one
// that reads it all but does not end, a socket printer that takes the job
// but does not end its side.
TEST_F(SocketPrinterTest, BreakAtTheEndOfAJobEndsTheProgram) {
  struct Case {
    const char* name;
    const char* script;  // a command printer; "" for the socket printer
  } cases[] = {
      {"command reads nothing", "exec sleep 30"},
      {"command does not end", "cat > /dev/null; exec sleep 30"},
      {"socket printer does not end", ""},
  };
  struct sigaction sa {
  }, old{};
  sa.sa_handler = [](int) { dos::RaiseBreak(); };
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &old);  // no SA_RESTART, as the programs have it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink((tmp / "lpt.log").c_str());
    std::string script = tmp / "printer.sh";
    Listener printer;
    ASSERT_TRUE(printer.ok());
    std::atomic<bool> done{false};
    std::thread reader;
    if (*c.script != 0) {
      WriteHostFile(script, std::string("#!/bin/sh\necho $$ > \"$0.pid\"\n") + c.script + "\n");
      chmod(script.c_str(), 0755);
      Load("LPT1 |" + script + " timeout=30\nLOG lpt.log\n");
    } else {
      Load("LPT1 socket " + printer.Target() + " timeout=30\nLOG lpt.log\n");
      reader = std::thread([&] {
        int conn = printer.Accept(5000);
        char buf[4096];
        while (conn >= 0 && read(conn, buf, sizeof buf) > 0) {
        }
        // At the end of the job: open until the program is done with it.
        while (conn >= 0 && !done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (conn >= 0) close(conn);
      });
    }
    dos::testing::StartHeadless();
    dos::TextFile t;
    t.Assign("LPT1");
    t.Rewrite();
    ASSERT_EQ(t.TryWrite(std::string(1000, 'j')), 0);
    // The signal once this thread sleeps in the close.
    std::atomic<bool> closing{false};
    std::chrono::steady_clock::time_point signalled;
    pid_t tid = gettid();
    pthread_t self = pthread_self();
    std::thread breaker([&] {
      while (!closing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::string stat;
      for (int i = 0; i < 1000; ++i) {
        stat = ReadHostFile("/proc/self/task/" + std::to_string(tid) + "/stat");
        std::size_t end = stat.rfind(')');
        if (end != std::string::npos && stat.compare(end + 2, 1, "S") == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      signalled = std::chrono::steady_clock::now();
      pthread_kill(self, SIGINT);
    });
    int code = -1;
    closing = true;
    try {
      (void)t.TryClose();  // ends in the halt, or the code is not looked at
    } catch (const dos::HaltRequest& h) {
      code = h.code;
    }
    auto ended = std::chrono::steady_clock::now();
    breaker.join();
    double took = std::chrono::duration<double>(ended - signalled).count();
    done = true;
    EXPECT_EQ(code, 255);
    EXPECT_LE(took, 1.0);
    EXPECT_EQ(Log().find("device error"), std::string::npos) << Log();
    if (*c.script != 0) {
      std::string pid = ReadHostFile(script + ".pid");
      if (!pid.empty()) kill(std::stoi(pid), SIGKILL);
    } else {
      reader.join();
    }
  }
  sigaction(SIGINT, &old, nullptr);
}

TEST_F(SocketPrinterTest, BadMapLinesSayWhy) {
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"LPT1 socket printer", "LPT1: socket needs HOST:PORT, not 'printer'"},
      {"LPT1 socket printer:0", "socket needs HOST:PORT"},
      {"LPT1 socket printer:65536", "socket needs HOST:PORT"},
      {"LPT1 socket :9100", "socket needs HOST:PORT"},
      {"LPT1 socket ::1:9100", "socket needs HOST:PORT"},
      {"LPT1 socket printer:9100 raw", "unknown option 'raw'"},
      {"LPT1 socket printer:9100 timeout=x", "bad timeout 'timeout=x'"},
  };
  for (const Case& c : cases) {
    WriteHostFile(tmp / "dosdrives.conf", "C: c\n" + std::string(c.line) + "\n");
    std::string error;
    EXPECT_FALSE(dos::LoadDriveMap(tmp / "dosdrives.conf", C(), &error)) << c.line;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.line << ": " << error;
  }
  for (const char* good :
       {"LPT1 socket [::1]:9100", "LPT2 socket printer.example:9100 timeout=5"}) {
    WriteHostFile(tmp / "dosdrives.conf", "C: c\n" + std::string(good) + "\n");
    std::string error;
    EXPECT_TRUE(dos::LoadDriveMap(tmp / "dosdrives.conf", C(), &error)) << good << ": " << error;
  }
}

}  // namespace
