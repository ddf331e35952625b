// CopyFileSet: streamed copies with their stamps, the read-only source, the
// target drive test, the full-diskette box and its counting, the file that
// can never fit, and directories with more files than the name table holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/files.h"
#include "dos/program.h"
#include "dos/testing/testing.h"
#include "transfer_fixture.h"
#include "zorva/zorva.h"

namespace {

using namespace zorva_test;

// Drive C: with a module library and \ZV1, drive A: a diskette directory.
class Transfer : public TransferTestBase {
 protected:
  void SetUp() override {
    fs::create_directories(lib());
    fs::create_directory(a());
    TransferTestBase::SetUp();
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(lib(), fs::perms::owner_all, ec);
  }
  void MapDiskette(long capacity) {
    WriteHostFile(site.map(), "C:  " + site.c().string() + "\nA:  " + a().string() +
                                  "  capacity=" + std::to_string(capacity) + "\n");
    site.Enter();
  }
  fs::path lib() const { return site.c() / "LIB" / "MOD"; }
  fs::path a() const { return site.root() / "a"; }
  void PutLib(const std::string& name, const std::string& bytes) {
    WriteHostFile(lib() / name, bytes);
  }
};

TEST_F(Transfer, CopiesEveryFileWholeWithItsStampButNoDirectories) {
  MapDiskette(1457664);
  const std::vector<std::pair<std::string, std::size_t>> files = {
      {"EMPTY.DAT", 0}, {"ONE.BIN", 2048}, {"TWO.BIN", 2049}, {"README", 70000}};
  for (const auto& [name, size] : files) {
    PutLib(name, Bytes(size, static_cast<unsigned>(name.size())));
    struct timespec t[2] = {{739267446, 0}, {739267446, 0}};  // an even second
    ASSERT_EQ(utimensat(AT_FDCWD, (lib() / name).c_str(), t, 0), 0);
  }
  fs::create_directory(lib() / "SUB");
  dos::GotoXY(5, 5);
  dos::Write("X");

  EXPECT_EQ(Copy("C:\\LIB\\MOD\\", "C:\\ZV1\\", false), -1);
  for (const auto& [name, size] : files) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadHostFile(site.c() / "ZV1" / name),
              Bytes(size, static_cast<unsigned>(name.size())));
    struct stat st {};
    ASSERT_EQ(stat((site.c() / "ZV1" / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 739267446);
  }
  EXPECT_FALSE(fs::exists(site.c() / "ZV1" / "SUB"));
  EXPECT_EQ(zorva::DiskCount, 0);            // staging counts nothing
  EXPECT_EQ(dos::ScreenCell(5, 5).ch, ' ');  // the window is cleared after a copy

  // To diskette: the diskette in the drive is counted once.
  EXPECT_EQ(Copy("C:\\ZV1\\", "A:", true), -1);
  EXPECT_EQ(ReadHostFile(a() / "README"), Bytes(70000, 6));
  EXPECT_EQ(zorva::DiskCount, 1);
  EXPECT_EQ(zorva::TotalDisks, 1);
}

TEST_F(Transfer, EmptySourceDoesNothing) {
  MapDiskette(1457664);
  dos::GotoXY(5, 5);
  dos::Write("X");
  EXPECT_EQ(Copy("C:\\LIB\\MOD\\", "A:", true), -1);
  EXPECT_EQ(zorva::DiskCount, 0);
  EXPECT_EQ(zorva::TotalDisks, 0);
  EXPECT_EQ(dos::ScreenCell(5, 5).ch, 'X');
}

TEST_F(Transfer, ReadOnlySourceInReadOnlyLibrary) {
  MapDiskette(1457664);
  PutLib("FIXED.DAT", "library data");
  site.Enter();
  ASSERT_EQ(dos::TrySetFAttr("C:\\LIB\\MOD\\FIXED.DAT", dos::kReadOnly | dos::kArchive), 0);
  fs::permissions(lib(), fs::perms::owner_read | fs::perms::owner_exec);

  EXPECT_EQ(Copy("C:\\LIB\\MOD\\", "C:\\ZV1\\", false), -1);
  EXPECT_EQ(ReadHostFile(site.c() / "ZV1" / "FIXED.DAT"), "library data");
  std::uint8_t attr = 0;
  ASSERT_EQ(dos::TryGetFAttr("C:\\LIB\\MOD\\FIXED.DAT", attr), 0);
  EXPECT_EQ(attr, dos::kReadOnly);  // read-only alone
  ASSERT_EQ(dos::TryGetFAttr("C:\\ZV1\\FIXED.DAT", attr), 0);
  EXPECT_EQ(attr & dos::kReadOnly, 0);  // the copy is a new file
  EXPECT_EQ(ReadHostFile(lib() / "FIXED.DAT"), "library data");
}

// The source is only read: a copy cut off at any point (kill -9) leaves it
// read-only. A source that already has the read-only attribute alone is not
// touched at all, so its change time stays.
TEST_F(Transfer, ReadOnlySourceIsNeverMadeWritable) {
  MapDiskette(1457664);
  PutLib("FIXED.DAT", "library data");
  site.Enter();
  ASSERT_EQ(dos::TrySetFAttr("C:\\LIB\\MOD\\FIXED.DAT", dos::kReadOnly), 0);
  struct stat before {
  }, after{};
  ASSERT_EQ(stat((lib() / "FIXED.DAT").c_str(), &before), 0);
  ASSERT_EQ(before.st_mode & 0222, 0u);

  EXPECT_EQ(Copy("C:\\LIB\\MOD\\", "C:\\ZV1\\", false), -1);
  ASSERT_EQ(stat((lib() / "FIXED.DAT").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  EXPECT_EQ(ReadHostFile(site.c() / "ZV1" / "FIXED.DAT"), "library data");
}

// An ordinary user may change the extended attribute of a read-only file
// only while it is writable; the end state is read-only alone all the same.
TEST_F(Transfer, ReadOnlySourceEndsReadOnlyAloneForAnOrdinaryUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  MapDiskette(1457664);
  PutLib("FIXED.DAT", "library data");
  site.Enter();
  ASSERT_EQ(dos::TrySetFAttr("C:\\LIB\\MOD\\FIXED.DAT", dos::kReadOnly | dos::kArchive), 0);
  const uid_t nobody = 65534;
  for (const auto& e : fs::recursive_directory_iterator(site.root()))
    ASSERT_EQ(lchown(e.path().c_str(), nobody, nobody), 0);
  ASSERT_EQ(chown(site.root().c_str(), nobody, nobody), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(2);
    if (access(site.c().c_str(), X_OK) != 0) _exit(77);  // a temporary directory nobody can reach
    if (Copy("C:\\LIB\\MOD\\", "C:\\ZV1\\", false) != -1) _exit(3);
    std::uint8_t attr = 0;
    if (dos::TryGetFAttr("C:\\LIB\\MOD\\FIXED.DAT", attr) != 0) _exit(4);
    _exit(attr == dos::kReadOnly ? 0 : 10 + attr);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77)
    GTEST_SKIP() << "the temporary directory is out of an ordinary user's reach";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadHostFile(site.c() / "ZV1" / "FIXED.DAT"), "library data");
}

TEST_F(Transfer, TargetDriveOutsideAToFIsFatal) {
  MapDiskette(1457664);
  PutLib("X.DAT", "x");
  for (const char* to : {"a:", "c:\\ZV1\\", "G:", "", "\\ZV1\\"}) {
    SCOPED_TRACE(to);
    dos::testing::StartHeadless();
    EXPECT_EQ(Copy("C:\\LIB\\MOD\\", to, false), 0);
    EXPECT_EQ(dos::testing::ScreenRow(1),
              "   Unzulässiges Ziellaufwerk auf Festplatte. Schwerwiegender Systemfehler.      ");
    EXPECT_EQ(dos::WhereY(), 2);
  }
  EXPECT_FALSE(fs::exists(site.c() / "ZV1" / "X.DAT"));
}

TEST_F(Transfer, MissingTargetDirectoryOrSourceStops) {
  MapDiskette(1457664);
  PutLib("X.DAT", "x");
  fs::remove(a());
  EXPECT_EQ(Copy("C:\\LIB\\MOD\\", "A:", true), 0);
  EXPECT_EQ(dos::testing::ScreenRow(1).substr(0, 55),
            "Fehler beim Schreiben auf Laufwerk oder in Verzeichnis.");
  EXPECT_TRUE(fs::exists(lib() / "X.DAT"));
}

// The full-diskette box: white on red, seven lines, Enter, the same file again.
const char* const kFullBox[9] = {
    "╔═════════════════════════════════╗", "║                                 ║",
    "║    Diese Diskette ist voll.     ║", "║                                 ║",
    "║                                 ║", "║    Bitte legen Sie eine neue    ║",
    "║    ein.                         ║", "║                                 ║",
    "╚═════════════════════[ ENTER ]═══╝",
};

TEST_F(Transfer, FullDisketteBoxComesBackUntilTheFileFitsAndCountsOnce) {
  // The first file takes 1024 bytes of the diskette; the second then finds
  // exactly its own size free, which is not enough.
  MapDiskette(1024 + 3000);
  PutLib("A1.DAT", Bytes(1000, 1));
  PutLib("A2.DAT", Bytes(3000, 2));
  dos::Window(3, 6, 78, 21);
  dos::TextBackground(1);
  dos::TextColor(15);
  dos::testing::QueueKeys("\r");  // Enter with the full diskette still in the drive

  EXPECT_EQ(Copy("C:\\LIB\\MOD\\", "A:", true), 255);  // no more keys: the second box waits
  EXPECT_EQ(ReadHostFile(a() / "A1.DAT"), Bytes(1000, 1));
  EXPECT_FALSE(fs::exists(a() / "A2.DAT"));  // the empty target is removed again
  EXPECT_EQ(zorva::DiskCount, 1);            // not yet on a new diskette
  EXPECT_EQ(zorva::TotalDisks, 1);
  for (int row = 10; row <= 18; ++row) {
    if (row == 11) continue;  // the break's "^C" stands there
    EXPECT_EQ(dos::testing::ScreenRow(row),
              std::string(21, ' ') + kFullBox[row - 10] + std::string(24, ' '))
        << row;
    for (int col = 22; col <= 56; ++col)
      EXPECT_EQ(dos::ScreenCell(col, row).attr, 0x4F) << col << "," << row;
  }
  const std::vector<std::string> alarm = {
      "sound 262", "delay 100", "sound 349", "delay 100", "sound 262", "delay 100",
      "sound 440", "delay 100", "sound 392", "delay 100", "sound 349", "delay 100",
      "nosound",   "delay 100", "sound 349", "delay 100", "nosound",   "bell"};
  std::vector<std::string> expected = alarm;
  expected.insert(expected.end(), alarm.begin(), alarm.end());
  EXPECT_EQ(dos::testing::SoundEvents(), expected);
}

TEST_F(Transfer, FileLargerThanAnEmptyDisketteStopsWithItsName) {
  for (std::size_t size : {4000u, 2048u}) {
    SCOPED_TRACE(size);
    MapDiskette(2048);
    fs::remove_all(lib());
    fs::create_directories(lib());
    PutLib("AA.DAT", "s");
    PutLib("HUGE.DAT", Bytes(size, 3));
    dos::testing::StartHeadless("\r\r\r");
    EXPECT_EQ(Copy("C:\\LIB\\MOD\\", "A:", true), 0);
    EXPECT_EQ(dos::testing::ScreenRow(1).substr(0, 51),
              "   Die Datei HUGE.DAT kann nicht kopiert werden:   ");
    EXPECT_EQ(dos::testing::ScreenRow(2).rfind(
                  "   Sie passt auch auf einen leeren Datenträger in Laufwerk A: nicht.  ", 0),
              0u);
    EXPECT_EQ(dos::testing::ScreenRow(3).substr(0, 53),
              "   Schwerwiegender Fehler. Programm wurde angehalten.");
    EXPECT_TRUE(dos::testing::SoundEvents().empty());  // no box that could never help
    EXPECT_FALSE(fs::exists(a() / "HUGE.DAT"));
    EXPECT_EQ(ReadHostFile(lib() / "HUGE.DAT"), Bytes(size, 3));
    EXPECT_EQ(ReadHostFile(a() / "AA.DAT"), "s");
    fs::remove(a() / "AA.DAT");
  }
}

TEST_F(Transfer, MoreFilesThanTheNameTableAreAllCopied) {
  MapDiskette(1457664);
  for (int i = 1; i <= 800; ++i) {
    std::string number = std::to_string(i);
    PutLib(std::string(1, 'F').append(number).append(".DAT"),
           number);  // GCC 12 -O3 warns falsely on "F" + s
  }
  EXPECT_EQ(Copy("C:\\LIB\\MOD\\", "C:\\ZV1\\", false), -1);
  int copied = 0;
  for (const auto& e : fs::directory_iterator(site.c() / "ZV1")) {
    ++copied;
    EXPECT_EQ(ReadHostFile(e.path()), e.path().stem().string().substr(1));
  }
  EXPECT_EQ(copied, 800);
}

}  // namespace
