// The host log: every line printable text, and a log that cannot take a line
// skipped at once and reported, never waited on.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "dos/base/log.h"
#include "support/host_files.h"

namespace {

using testsupport::ReadHostFile;

TEST(OneLine, EscapesEveryByteThatIsNoPrintableText) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain C:\\ZORVA text", "plain C:\\ZORVA text"},
      {"K\xC3\xBCnde \xE2\x95\x94 \xF0\x9F\x96\xA8", "K\xC3\xBCnde \xE2\x95\x94 \xF0\x9F\x96\xA8"},
      {"a\tb\r\nc\x1B[2J", "a\\x09b\\x0D\\x0Ac\\x1B[2J"},  // C0
      {"del\x7F", "del\\x7F"},
      {"csi\x9B"
       "31m",
       "csi\\x9B31m"},  // C1, raw: no valid UTF-8
      {"csi\xC2\x9B"
       "31m \xC2\x85",
       "csi\\u009B31m \\u0085"},                        // C1 as UTF-8
      {"rlo\xE2\x80\xAEtxt.exe", "rlo\\u202Etxt.exe"},  // bidirectional controls
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8"
       "\xE2\x81\xA9\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C",
       "\\u202A\\u202B\\u202C\\u202D\\u2066\\u2067\\u2068\\u2069\\u200E\\u200F\\u061C"},
      {"ls\xE2\x80\xA8ps\xE2\x80\xA9", "ls\\u2028ps\\u2029"},  // line and paragraph separators
      {"bad\xFF\xFE", "bad\\xFF\\xFE"},                        // invalid bytes
      {"cut\xE2\x80", "cut\\xE2\\x80"},                        // a character cut short
      {"over\xC0\xAF", "over\\xC0\\xAF"},                      // overlong "/"
      {"sur\xED\xA0\x80", "sur\\xED\\xA0\\x80"},               // a surrogate
      {"big\xF4\x90\x80\x80", "big\\xF4\\x90\\x80\\x80"},      // past U+10FFFF
      {"lone\x80", "lone\\x80"},
      // Invisible and format characters: two names that look alike differ.
      {"zw\xE2\x80\x8Bsp \xEF\xBB\xBF"
       "bom so\xC2\xAD"
       "ft",
       "zw\\u200Bsp \\uFEFFbom so\\u00ADft"},
      {"x\xE2\x81\xA2y \xEF\xBF\xB9"
       "a \xE2\x80\x8D \xD8\x80",
       "x\\u2062y \\uFFF9a \\u200D \\u0600"},
      {"tag\xF3\xA0\x80\x81\xF3\xA0\x81\x81\xF3\xA0\x81\xBF", "tag\\uE0001\\uE0041\\uE007F"},
      {"\xF3\xA0\x80\x80|\xF0\x9D\x85\xB3|\xE1\xA0\x8E", "\\uE0000|\\u1D173|\\u180E"},
      // Next to them, what is printable stays.
      {"\xE2\x80\x8A\xE2\x80\x90\xEF\xBF\xBD", "\xE2\x80\x8A\xE2\x80\x90\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(dos::OneLine(c.in), c.out) << c.in;
  EXPECT_EQ(dos::OneLine(std::string_view("nul\0end", 7)), "nul\\x00end");
  // Cut at a number of bytes, never inside a character.
  EXPECT_EQ(dos::OneLine("ab\xC3\xBC", 3), "ab");
  EXPECT_EQ(dos::OneLine("ab\xC3\xBC", 4), "ab\xC3\xBC");
}

// A long host line keeps its start (the operation) and its end (the host's
// reason) and loses its middle, marked; escapes and characters stay whole.
TEST(HostLine, ALongLineLosesItsMiddle) {
  const std::string path(3000, 'p');
  const std::string line = "create C:\\ZORVA\\ZORVA.KUN: /" + path + ": No space left on device";
  std::string cut = dos::HostLine(line);
  EXPECT_EQ(cut, line.substr(0, 998) + "\xE2\x80\xA6" + line.substr(line.size() - 999));
  EXPECT_EQ(dos::HostLine(line, line.size()), line);
  struct Case {
    std::string in;
    std::size_t max;
    std::string out;
  } cases[] = {
      {"abcdefghij", 10, "abcdefghij"},
      {"abcdefghij", 9,
       "abc\xE2\x80\xA6"
       "hij"},
      {"ab\x01"
       "cdefgh\x02ij",
       13,
       "ab\xE2\x80\xA6"
       "gh\\x02ij"},  // an escape is never split
      {"\xC3\xBC\xC3\xBC\xC3\xBCxyz\xC3\xBC\xC3\xBC", 10, "\xC3\xBC\xE2\x80\xA6z\xC3\xBC\xC3\xBC"},
  };
  for (const Case& c : cases) EXPECT_EQ(dos::HostLine(c.in, c.max), c.out) << c.in;
}

// ZORVA.INI is code page 437; UTF-8 with characters beyond ASCII is an
// editor's. The drive map is host text, UTF-8.
TEST(Encoding, TheLineThatGivesTheCodePageAway) {
  struct Case {
    const char* text;
    std::size_t utf8Line, nonUtf8Line;
  } cases[] = {
      {"plain\r\nASCII\r\n", 0, 0},
      {"", 0, 0},
      {"a\r\nb\r\nf\xC3\xBCr\r\n\xC3\x84\r\n", 3, 0},      // UTF-8 umlauts
      {"a\r\nf\x81r \x8E\r\n\xC9\xCD\xCD\xBB\r\n", 0, 2},  // code page 437 umlauts, box
      {"a\r\n\xC3\xBC\r\n\x81\r\n", 0, 3},                 // a mixture is no UTF-8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos::Utf8LineIn(c.text), c.utf8Line) << c.text;
    EXPECT_EQ(dos::NonUtf8LineIn(c.text), c.nonUtf8Line) << c.text;
  }
  // In a drive map a note in another code page hurts no path.
  EXPECT_EQ(dos::NonUtf8LineIn("C: c\n# F\xFCr\nLOG x # \xFC\n", '#'), 0u);
  EXPECT_EQ(dos::NonUtf8LineIn("C: c\n# F\xFCr\nD: d\xFC\n", '#'), 3u);
}

class HostLogTest : public ::testing::Test {
 protected:
  void TearDown() override { dos::SetHostLog({}); }
  // Logs one event in a child, so that a log that blocks cannot hold the
  // test: the child's exit code is 0 when the event returned within 5 s.
  // failure: what the child's HostLogFailure() said.
  int LogInChild(const std::string& log, std::string& failure) {
    std::string out = dir / "failure";
    pid_t pid = fork();
    if (pid == 0) {
      alarm(5);
      dos::SetHostLog(log);
      dos::LogEvent("first");
      dos::LogEvent("second");
      int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const std::string& f = dos::HostLogFailure();
      _exit(fd >= 0 && write(fd, f.data(), f.size()) == static_cast<ssize_t>(f.size()) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    failure = ReadHostFile(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  testsupport::TempDir dir{"zorva-log"};
};

TEST_F(HostLogTest, ALogThatTakesNoLineIsSkippedAtOnceAndItsFirstFailureKept) {
  std::string fifo = dir / "fifo.log";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  struct Case {
    std::string log, failure;
  } cases[] = {
      {fifo, "the host log " + fifo + " cannot be written: a FIFO that no program reads"},
      {dir.path(), "the host log " + dir.path() + " cannot be written: Is a directory"},
      {"/dev/full", "the host log /dev/full cannot be written: No space left on device"},
      {dir / "no/such/dir/zorva.log", "the host log " + dir / "no/such/dir/zorva.log" +
                                          " cannot be written: No such file or directory"},
      {dir / "zorva.log", ""},
  };
  for (const Case& c : cases) {
    std::string failure;
    EXPECT_EQ(LogInChild(c.log, failure), 0) << c.log << ": the log held the program";
    EXPECT_EQ(failure, c.failure);
  }
  EXPECT_NE(ReadHostFile(dir / "zorva.log").find("]: second\n"), std::string::npos);
}

// A link in the place of the log, planted by another account, is not
// followed by a run with more rights (root here): the file it names stays
// byte for byte, a link into a directory only root may write makes nothing
// there, and the failure says why.
TEST_F(HostLogTest, ALinkInThePlaceOfTheLogIsNotFollowed) {
  std::string secret = dir / "secret", vault = dir / "vault";
  testsupport::WriteHostFile(secret, "root only\n");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(vault.c_str(), 0700), 0);
  for (const std::string& target : {secret, vault + "/zorva.log"}) {
    SCOPED_TRACE(target);
    std::string log = dir / "zorva.log";
    unlink(log.c_str());
    ASSERT_EQ(symlink(target.c_str(), log.c_str()), 0);
    ASSERT_EQ(lchown(log.c_str(), 65534, 65534), 0);  // an operator's link
    std::string failure;
    EXPECT_EQ(LogInChild(log, failure), 0);
    EXPECT_EQ(failure, "the host log " + log +
                           " cannot be written: it is a symbolic link, which is not followed "
                           "(another account may have planted it; LOG names the file itself)");
    EXPECT_EQ(ReadHostFile(secret), "root only\n");
    EXPECT_FALSE(testsupport::HostExists(vault + "/zorva.log"));
  }
}

// A reader that takes one line and goes away: the next event neither waits
// for a reader nor ends the program with SIGPIPE.
TEST_F(HostLogTest, AFifoWhoseReaderEndedIsSkipped) {
  std::string fifo = dir / "fifo.log";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t pid = fork();
  if (pid == 0) {
    alarm(5);
    close(reader);
    dos::SetHostLog(fifo);
    dos::LogEvent("first");
    char c;
    if (read(go[0], &c, 1) != 1) _exit(2);
    dos::LogEvent("second");
    _exit(dos::HostLogFailure() ==
                  "the host log " + fifo + " cannot be written: a FIFO that no program reads"
              ? 0
              : 1);
  }
  std::string line;
  for (int i = 0; i < 500 && line.find('\n') == std::string::npos; ++i) {
    char buf[256];
    ssize_t n = read(reader, buf, sizeof buf);
    if (n > 0) line.append(buf, static_cast<std::size_t>(n));
    if (n <= 0) usleep(10000);
  }
  EXPECT_NE(line.find("]: first\n"), std::string::npos) << line;
  close(reader);
  EXPECT_EQ(write(go[1], "g", 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(go[0]);
  close(go[1]);
}

}  // namespace
