// A directory the layer has just changed itself, and a file of the same
// upper-case name that the host makes right after: creating and renaming
// must still find it, so that nothing of it is lost or doubled.

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dos/files.h"
#include "support/files_fixture.h"

namespace {

using filetest::ReadHostFile;
using filetest::WriteHostFile;

class OwnChangesTest : public filetest::DriveTest {
 protected:
  void Create(const std::string& name) {
    dos::File f;
    f.Assign(name);
    ASSERT_EQ(f.TryRewrite(), 0) << name;
    ASSERT_EQ(f.TryClose(), 0);
  }
};

TEST_F(OwnChangesTest, HostFileRightAfterOurCreateIsRewrittenOrRefused) {
  mkdir(C("OUT").c_str(), 0755);
  for (int round = 0; round < 20; ++round) {
    std::string n = std::to_string(round);
    Create("OUT\\M" + n + ".DAT");
    // Writable: rewritten in place.
    WriteHostFile(C("OUT/W" + n + ".DAT"), "theirs");
    dos::File w;
    w.Assign("OUT\\W" + n + ".DAT");
    ASSERT_EQ(w.TryRewrite(), 0) << round;
    int written = 0;
    ASSERT_EQ(w.TryBlockWrite("ours", 4, written), 0);
    ASSERT_EQ(w.TryClose(), 0);
    EXPECT_EQ(ReadHostFile(C("OUT/W" + n + ".DAT")), "ours") << round;

    // Read-only: refused, and kept as it was.
    Create("OUT\\N" + n + ".DAT");
    WriteHostFile(C("OUT/R" + n + ".DAT"), "theirs");
    chmod(C("OUT/R" + n + ".DAT").c_str(), 0444);
    dos::TextFile t;
    t.Assign("OUT\\R" + n + ".DAT");
    EXPECT_EQ(t.TryRewrite(), dos::kAccessDenied) << round;
    EXPECT_EQ(ReadHostFile(C("OUT/R" + n + ".DAT")), "theirs") << round;

    // A rename does not go onto it.
    Create("OUT\\O" + n + ".DAT");
    WriteHostFile(C("OUT/T" + n + ".DAT"), "theirs");
    EXPECT_EQ(dos::TryRename("OUT\\O" + n + ".DAT", "OUT\\T" + n + ".DAT"), dos::kAccessDenied)
        << round;
    EXPECT_EQ(ReadHostFile(C("OUT/T" + n + ".DAT")), "theirs") << round;
    // Nor across drives, where the existing target answers first.
    Create("D:\\P" + n + ".DAT");
    WriteHostFile(D("Q" + n + ".DAT"), "theirs");
    EXPECT_EQ(dos::TryRename("OUT\\O" + n + ".DAT", "D:\\Q" + n + ".DAT"), dos::kAccessDenied)
        << round;
  }
}

}  // namespace
