// The drive map: bad maps refused by file and line, the map found in a parent
// directory, numbers (sizes and timeouts read as decimal integers with an
// overflow check, never through a float conversion) and the host log.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "dos/base/log.h"
#include "dos/drives.h"
#include "dos/files.h"
#include "dos/files/drive.h"
#include "dos/files/paths.h"
#include "dos/printers/config.h"
#include "support/files_fixture.h"

namespace {

using filetest::WriteHostFile;

class DriveMapTest : public filetest::DriveTest {
 protected:
  // Loads "A: a " + option; "" when accepted, else the error.
  std::string LoadLine(const std::string& line) {
    // The result is ignored because the directory already exists from the second call in a test
    // on.
    mkdir((tmp / "a").c_str(), 0755);
    WriteHostFile(tmp / "opt.conf", "C: c\n" + line + "\n");
    std::string error;
    return dos::LoadDriveMap(tmp / "opt.conf", C(), &error) ? std::string() : error;
  }
};

TEST_F(DriveMapTest, CapacityIsAnIntegerThatFits) {
  struct Case {
    const char* value;
    long long capacity;  // -1: refused
  } cases[] = {
      {"0", 0},
      {"1457664", 1457664},
      {"9223372036854775807", 9223372036854775807LL},
      {"9223372036854775808", -1},   // one above the largest
      {"18446744073709551616", -1},  // 2^64
      {"1e19", -1},
      {"1e3", -1},
      {"1457664.0", -1},
      {"-1", -1},
      {"+5", -1},
      {"0x10", -1},
      {"", -1},
      {"inf", -1},
      {"nan", -1},
  };
  // The largest value accepted is 2^63 - 1. Forms that a float parser would take, such as 1e3 or
  // 1457664.0, are refused even where the number itself would fit.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string error = LoadLine(std::string("A: a capacity=") + c.value);
    if (c.capacity < 0) {
      EXPECT_NE(error.find("line 2: bad capacity 'capacity="), std::string::npos) << error;
    } else {
      ASSERT_EQ(error, "");
      ASSERT_NE(dos::detail::DriveAt(1), nullptr);
      // The map a child gets names the same capacity.
      EXPECT_EQ(dos::detail::DriveAt(1)->MapEntry(),
                "\"" + tmp / "a" + "\" capacity=" + std::to_string(c.capacity));
    }
  }
  // 1000 is no multiple of 512, yet the empty drive reports all of it: the capacity itself is not
  // rounded to clusters.
  ASSERT_EQ(LoadLine("A: a capacity=1000"), "");
  EXPECT_EQ(dos::DiskFree(1), 1000);
  ASSERT_EQ(LoadLine("A: a capacity=9223372036854775807"), "");
  EXPECT_EQ(dos::DiskFree(1) > 0, true);  // the host's free space, capped
}

TEST_F(DriveMapTest, TimeoutIsSecondsToTheMillisecond) {
  struct Case {
    const char* value;
    double seconds;  // -1: refused
  } cases[] = {
      {"2", 2.0},
      {"0.05", 0.05},
      {".5", 0.5},
      {"3.", 3.0},
      {"0", 0.0},
      {"1.23456", 1.234},
      {"2147483", 2147483.0},
      {"2147484", -1},
      {"1e300", -1},
      {"inf", -1},
      {"nan", -1},
      {"-1", -1},
      {".", -1},
      {"", -1},
      {"1.2.3", -1},
      {"soon", -1},
  };
  // Digits past the third decimal are cut, not rounded: 1.23456 gives 1.234, where rounding would
  // give 1.235. The upper limit is where the milliseconds still fit a signed 32-bit integer:
  // 2147483000 does, 2147484000 does not.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string error = LoadLine(std::string("LPT1 x.prn timeout=") + c.value);
    if (c.seconds < 0) {
      EXPECT_NE(error.find("line 2: bad timeout"), std::string::npos) << error;
    } else {
      ASSERT_EQ(error, "");
      EXPECT_DOUBLE_EQ(dos::detail::PrinterAt(1).timeout, c.seconds);
    }
  }
}

TEST_F(DriveMapTest, LogLineNamesTheHostLogBesideTheMap) {
  EXPECT_EQ(LoadLine("LOG logs/zorva.log"), "");
  EXPECT_EQ(dos::HostLog(), tmp / "logs/zorva.log");
  EXPECT_EQ(LoadLine("log: /var/tmp/x.log"), "");
  EXPECT_EQ(dos::HostLog(), "/var/tmp/x.log");
  EXPECT_NE(LoadLine("LOG a.log\nLOG b.log").find("line 3: LOG given twice"), std::string::npos);
  EXPECT_NE(LoadLine("LOG a.log rotate=1").find("line 2: unknown option 'rotate=1'"),
            std::string::npos);
  EXPECT_NE(LoadLine("LOG").find("line 2: 'LOG' without a target"), std::string::npos);
  // No LOG line, no log.
  EXPECT_EQ(LoadLine("A: a"), "");
  // An accepted map without LOG must clear the log path that an earlier load left behind.
  EXPECT_EQ(dos::HostLog(), "");
  std::string error;
  ASSERT_TRUE(dos::LoadDriveMap("", C(), &error)) << error;
  EXPECT_EQ(dos::HostLog(), "");
}

TEST_F(DriveMapTest, LogLinesAreDatedOneLinePerEventWithoutControlCharacters) {
  ASSERT_EQ(LoadLine("LOG zorva.log"), "");
  dos::LogEvent("first");
  dos::LogEvent("second \x1B[2J\r\nline");
  std::string log = filetest::ReadHostFile(tmp / "zorva.log");
  // "YYYY-MM-DD HH:MM:SS NAME[PID]: event"
  std::size_t nl = log.find('\n');
  ASSERT_NE(nl, std::string::npos);
  std::string first = log.substr(0, nl), second = log.substr(nl + 1);
  // The stamp takes 19 characters and a space follows, so 20 are needed before the fixed positions
  // below may be read.
  ASSERT_GE(first.size(), 20u);
  for (std::size_t i : {4u, 7u}) EXPECT_EQ(first[i], '-') << first;
  for (std::size_t i : {13u, 16u}) EXPECT_EQ(first[i], ':') << first;
  std::string tail = "[" + std::to_string(getpid()) + "]: first";
  EXPECT_EQ(first.substr(first.size() - tail.size()), tail);
  EXPECT_EQ(first.substr(19, 1 + std::string(program_invocation_short_name).size() + 1),
            " " + std::string(program_invocation_short_name) + "[");
  // Escape, CR and LF each come out as a backslash, an x and two hex digits. The line break inside
  // the event therefore starts no new log line, and the count below stays at two.
  tail = "]: second \\x1B[2J\\x0D\\x0Aline\n";
  ASSERT_GE(second.size(), tail.size());
  EXPECT_EQ(second.substr(second.size() - tail.size()), tail);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);

  // A log that cannot be written is skipped.
  ASSERT_EQ(LoadLine("LOG no/such/dir/zorva.log"), "");
  // Nothing is left to compare here; the check is that the call returns.
  dos::LogEvent("lost");
}

TEST_F(DriveMapTest, BadMapsAreRefusedNamingFileAndLine) {
  struct Case {
    const char* map;
    const char* message;
  } cases[] = {
      {"C: c\nC: d\n", "line 2"},
      {"C: c\nQQ: d\n", "line 2: unknown drive or device 'QQ:'"},
      {"C: c capacity=12 colour=red\n", "line 1: unknown option 'colour=red'"},
      {"C: c capacity=many\n", "line 1: bad capacity"},
      {"C:\n", "line 1: 'C:' without a target"},
      {"# only\nLPT1 x timeout=soon\n", "line 2: bad timeout"},
      {"LPT1 x y\nC: c\n", "line 1: unknown option 'y'"},
      {"D: d\n", "lies on no drive"},
  };
  // These maps are written whole, without the "C: c" line of LoadLine, so the line numbers are
  // their own. The last one is well formed but covers no drive that holds the start directory C().
  for (const Case& c : cases) {
    WriteHostFile(tmp / "bad.conf", c.map);
    std::string error;
    EXPECT_FALSE(dos::LoadDriveMap(tmp / "bad.conf", C(), &error)) << c.map;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_NE(error.find("bad.conf"), std::string::npos) << error;
  }
}

TEST_F(DriveMapTest, InitDrivesEndsWithExitCodeOneOnABadMap) {
  WriteHostFile(tmp / "bad.conf", "C: c\nX: \n");
  setenv("DOSDRIVES", (tmp / "bad.conf").c_str(), 1);
  // The exit happens in a child process that inherits DOSDRIVES, so the variable has to be set
  // before this line. The pattern is matched against the child's stderr.
  EXPECT_EXIT(dos::InitDrives(), ::testing::ExitedWithCode(1), "bad.conf line 2");
  unsetenv("DOSDRIVES");
}

TEST_F(DriveMapTest, InitDrivesFindsTheMapInAParentDirectory) {
  // With the variable set, InitDrives would have its map already and the search through the
  // parents would go untested.
  unsetenv("DOSDRIVES");
  mkdir(C("zv1").c_str(), 0755);
  ASSERT_EQ(chdir(C("zv1").c_str()), 0);
  dos::InitDrives();
  EXPECT_EQ(dos::CurrentDir().str(), "C:\\ZV1");
  EXPECT_EQ(std::string(getenv("DOSDRIVES")), tmp / "dosdrives.conf");
}

}  // namespace
