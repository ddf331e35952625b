// Changes made behind the host drive's back, against a layer that has just
// looked at everything (searched twice, read a file to its end and kept it
// open): the next search and read must show what a layer that never looked
// shows. Each change runs both ways: with the kernel's reports where this
// file system gives them (DOS_HOST_WATCH=1), and the old way, where every
// look is asked of the host.
//
// One change only the old way sees, and it only once the mapping is written
// back: a write through a shared memory mapping that stays open moves no
// report.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "dos/files/host/host_watch.h"
#include "support/files_fixture.h"

namespace {

using filetest::WriteHostFile;

struct Change {
  const char* what;
  std::function<void(const std::function<std::string(const std::string&)>& c)> make;
  const char* moreToRead;  // what the kept handle reads after the change, if it grew
};

void Append(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

const Change kChanges[] = {
    {"append", [](auto c) { Append(c("DIR/F.DAT"), "more"); }, "more"},
    {"chmod", [](auto c) { chmod(c("DIR/F.DAT").c_str(), 0444); }, ""},
    {"DOSATTRIB set",
     [](auto c) { setxattr(c("DIR/F.DAT").c_str(), "user.DOSATTRIB", "0x02", 4, 0); }, ""},
    {"a new lower-case file", [](auto c) { WriteHostFile(c("DIR/new.dat"), "new"); }, ""},
    {"a rename over a file",
     [](auto c) {
       WriteHostFile(c("DIR/x.tmp"), "0123456789");
       rename(c("DIR/x.tmp").c_str(), c("DIR/F.DAT").c_str());
     },
     ""},
    {"unlink", [](auto c) { unlink(c("DIR/F.DAT").c_str()); }, ""},
    {"touch",
     [](auto c) {
       struct timeval tv[2] = {{978350400, 0}, {978350400, 0}};  // 2001-01-01
       utimes(c("DIR/F.DAT").c_str(), tv);
     },
     ""},
    {"a write through a hard link made since",
     [](auto c) {
       mkdir(c("OTHER").c_str(), 0755);
       link(c("DIR/F.DAT").c_str(), c("OTHER/LINK.DAT").c_str());
       Append(c("OTHER/LINK.DAT"), "linked");
     },
     "linked"},
};

class HostWatchTest : public filetest::DriveTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      setenv("DOS_HOST_WATCH", "1", 1);
    } else {
      unsetenv("DOS_HOST_WATCH");
    }
    filetest::DriveTest::SetUp();
  }
  void TearDown() override {
    unsetenv("DOS_HOST_WATCH");
    filetest::DriveTest::TearDown();
  }
  // Every entry of DIR with its size, attributes and time, as a search shows it.
  static std::string Shown() {
    std::string out;
    dos::SearchRec rec;
    int rc = dos::TryFindFirst("DIR\\*.*", dos::kHidden | dos::kSysFile | dos::kDirectory, rec);
    for (; rc == 0; rc = dos::TryFindNext(rec))
      out += rec.name.str() + " " + std::to_string(rec.size) + " " + std::to_string(rec.attr) +
             " " + std::to_string(rec.time) + "; ";
    return out;
  }
};

TEST_P(HostWatchTest, ChangesBehindTheLayersBackAreSeenAtOnce) {
  if (GetParam() && !dos::detail::HostWatch::ForRoot(C()))
    GTEST_SKIP() << "this file system gives no reports of changes (or the kernel has no armed "
                    "io_uring read): only the old way applies";
  bool xattrs = setxattr(C().c_str(), "user.probe", "1", 1, 0) == 0;
  for (const Change& change : kChanges) {
    SCOPED_TRACE(change.what);
    if (!xattrs && std::string(change.what) == "DOSATTRIB set") continue;
    Load("");  // a layer that knows nothing yet
    std::string dir = C("DIR");
    ASSERT_EQ(system(("rm -rf '" + dir + "' '" + C("OTHER") + "'").c_str()), 0);
    mkdir(dir.c_str(), 0755);
    WriteHostFile(C("DIR/F.DAT"), "abcd");
    WriteHostFile(C("DIR/G.DAT"), "efgh");
    usleep(120000);  // past a tick of the host clock: what the layer sees, it may keep
    std::string before = Shown();
    ASSERT_EQ(Shown(), before);
    dos::File f;
    f.Assign("DIR\\F.DAT");
    ASSERT_EQ(f.TryResetReadOnly(), 0);
    char buf[100];
    int got = 0;
    ASSERT_EQ(f.TryBlockRead(buf, sizeof buf, got), 0);
    ASSERT_EQ(got, 4);
    ASSERT_EQ(f.TryBlockRead(buf, sizeof buf, got), 0);
    ASSERT_EQ(got, 0);

    change.make([this](const std::string& rel) { return C(rel); });

    std::string after = Shown();
    ASSERT_EQ(f.TryBlockRead(buf, sizeof buf, got), 0);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(got)), change.moreToRead);
    (void)f.TryClose();  // read only: nothing to report
    Load("");
    EXPECT_EQ(after, Shown()) << "a fresh layer shows otherwise";
    EXPECT_NE(after, before) << "the change showed nothing";
  }
}

// More changes than the kernel queues for a watch while the layer looks at
// nothing: the reports that overflowed tell it to forget what it kept.
TEST_P(HostWatchTest, MoreChangesThanTheKernelQueuesAreSeen) {
  std::string dir = C("DIR");
  mkdir(dir.c_str(), 0755);
  WriteHostFile(C("DIR/F.DAT"), "abcd");
  usleep(120000);  // past a tick of the host clock: what the layer sees, it may keep
  ASSERT_EQ(Shown(), Shown());
  std::string fresh;
  {
    std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
    int most = 16384;
    limit >> most;
    for (int i = 0; i <= most + 100; ++i) {
      std::string name = dir + "/N" + std::to_string(i) + ".DAT";
      int fd = open(name.c_str(), O_CREAT | O_WRONLY, 0644);
      ASSERT_GE(fd, 0) << name;
      close(fd);
      if (i % 1000 == 0) unlink(name.c_str());
    }
  }
  Append(C("DIR/F.DAT"), "more");
  std::string after = Shown();
  Load("");
  EXPECT_EQ(after, Shown()) << "a fresh layer shows otherwise";
  EXPECT_NE(after.find("F.DAT 8 "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(BothWays, HostWatchTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Watched" : "OldWay"; });

}  // namespace
