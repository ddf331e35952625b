// Steps of the commissioning run in-process: emptying a work directory and
// collecting a module's files into its group.
#include <gtest/gtest.h>

#include <string>

#include "dos/console.h"
#include "dos/files.h"
#include "dos/testing/testing.h"
#include "test_program_site.h"
#include "zorva/zorva.h"

namespace {

using namespace zorva_test;

class RunSteps : public ::testing::Test {
 protected:
  // zorva::Config is a global that outlives a test, so it is reset before the drive is set. Both
  // work directories then lie at the root of C:.
  void SetUp() override {
    fs::create_directory(site.c() / "ZV1");
    fs::create_directory(site.c() / "ZV2");
    site.Enter();
    dos::testing::StartHeadless();
    zorva::Config = zorva::SystemConfig{};
    zorva::Config.WorkDrive = "C:";
  }
  // A failed ASSERT leaves only this helper; the test that called it runs on.
  void ReadOnly(const char* dosName) { ASSERT_EQ(dos::TrySetFAttr(dosName, dos::kReadOnly), 0); }
  static std::string StatusRow() { return dos::testing::ScreenRow(23); }
  TempSite site;
};

// EmptyDirectory works on the current directory, hence the ChDir before it. It has to delete the
// read-only B.DAT as well and leave SUB alone.
TEST_F(RunSteps, EmptyDirectoryClearsTheStatusOnlyWhenItDeleted) {
  WriteHostFile(site.c() / "ZV1" / "A.DAT", "a");
  WriteHostFile(site.c() / "ZV1" / "B.DAT", "b");
  ReadOnly("C:\\ZV1\\B.DAT");  // a module program may leave one
  fs::create_directory(site.c() / "ZV1" / "SUB");
  ASSERT_EQ(dos::TryChDir("C:\\ZV1"), 0);
  screen::ShowStatus("Status");
  const std::string shown = StatusRow();
  ASSERT_NE(shown.find("Status"), std::string::npos);
  zorva::EmptyDirectory();
  EXPECT_EQ(StatusRow(), std::string(80, ' '));
  EXPECT_FALSE(fs::exists(site.c() / "ZV1" / "A.DAT"));
  EXPECT_FALSE(fs::exists(site.c() / "ZV1" / "B.DAT"));
  EXPECT_TRUE(fs::exists(site.c() / "ZV1" / "SUB"));

  screen::ShowStatus("Status");
  // Only SUB remains, so no file is deleted and the status line must stay exactly as it was first
  // shown.
  zorva::EmptyDirectory();  // nothing left to delete
  EXPECT_EQ(StatusRow(), shown);
}

// SAME.DAT is already in ZV2 and read-only, which must not stop the later module's file from
// replacing it. FIXED.DAT covers the other side, a read-only source.
TEST_F(RunSteps, CollectGroupMovesEverythingAndTheLaterModuleWins) {
  WriteHostFile(site.c() / "ZV2" / "SAME.DAT", "earlier module");
  ReadOnly("C:\\ZV2\\SAME.DAT");
  WriteHostFile(site.c() / "ZV1" / "SAME.DAT", "later module");
  WriteHostFile(site.c() / "ZV1" / "OWN.DAT", "own");
  WriteHostFile(site.c() / "ZV1" / "FIXED.DAT", "read-only");
  ReadOnly("C:\\ZV1\\FIXED.DAT");
  zorva::CollectGroup();
  EXPECT_TRUE(fs::is_empty(site.c() / "ZV1"));
  EXPECT_EQ(ReadHostFile(site.c() / "ZV2" / "SAME.DAT"), "later module");
  EXPECT_EQ(ReadHostFile(site.c() / "ZV2" / "OWN.DAT"), "own");
  std::uint8_t attr = 0;
  ASSERT_EQ(dos::TryGetFAttr("C:\\ZV2\\FIXED.DAT", attr), 0);
  EXPECT_EQ(attr & dos::kReadOnly, dos::kReadOnly);  // a move keeps the attributes
}

}  // namespace
