// A handle that only reads keeps the look it was opened with, as a DOS handle
// keeps its directory entry: its size and its stamp stay as they were when
// the host file grows behind it, and its reads take what the file holds.

#include <string>

#include "dos/files.h"
#include "support/files_fixture.h"

namespace {

using filetest::WriteHostFile;

class ReadHandleTest : public filetest::DriveTest {};

TEST_F(ReadHandleTest, KeepsItsSizeAndReadsWhatTheFileHolds) {
  WriteHostFile(C("GROWS.DAT"), "first");
  dos::File f;
  f.Assign("GROWS.DAT");
  ASSERT_EQ(f.TryResetReadOnly(), 0);
  std::int32_t size = 0;
  ASSERT_EQ(f.TryFileSize(size), 0);
  EXPECT_EQ(size, 5);
  WriteHostFile(C("GROWS.DAT"), "first and more");
  char buf[64];
  int got = 0;
  ASSERT_EQ(f.TryBlockRead(buf, sizeof buf, got), 0);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(got)), "first and more");
  ASSERT_EQ(f.TryBlockRead(buf, sizeof buf, got), 0);
  EXPECT_EQ(got, 0);
  ASSERT_EQ(f.TryFileSize(size), 0);
  EXPECT_EQ(size, 5);
  ASSERT_EQ(f.TryClose(), 0);
}

}  // namespace
