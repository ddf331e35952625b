// CopyFileSet onto diskette images: the files as mtools reads them back, the
// full-diskette box exactly where mcopy finds the diskette full too, the
// 224 entries of the root, and bad diskettes answered as on any drive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/files.h"
#include "dos/files/fat12/fat12.h"
#include "dos/program.h"
#include "dos/testing/testing.h"
#include "support/host_tools.h"
#include "transfer_fixture.h"
#include "zorva/zorva.h"

namespace {

using namespace zorva_test;

using testsupport::Sh;
using testsupport::WithSbinOnPath;

std::string Name(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "F%03d.DAT", i);
  return buf;
}

// Drive C: with \ZV1, drive A: a diskette image.
class TransferToImage : public TransferTestBase {
 protected:
  void SetUp() override {
    WithSbinOnPath();
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    TransferTestBase::SetUp();
  }
  // A fresh image of the format, and an identical copy of it for mcopy.
  void MapImage(int kb, const std::string& extra = "") {
    ASSERT_EQ(dos::fat12::FormatImage(img(), *dos::fat12::FindFormat(kb)), 0);
    fs::copy_file(img(), ref());
    WriteHostFile(site.map(), "C:  " + site.c().string() + "\nA:  " + img() + extra + "\n");
    site.Enter();
  }
  std::string img() const { return (site.root() / "a.img").string(); }
  std::string ref() const { return (site.root() / "ref.img").string(); }
  void PutZv1(const std::string& name, const std::string& bytes) {
    WriteHostFile(site.c() / "ZV1" / name, bytes);
  }
  bool Clean(const std::string& image) { return Sh("fsck.fat -n '" + image + "' >/dev/null") == 0; }
  std::string Mcopy(const std::string& image, const std::string& name) {
    fs::path out = site.root() / "out";
    fs::remove(out);
    EXPECT_EQ(Sh("mcopy -n -m -i '" + image + "' '::" + name + "' '" + out.string() + "'"), 0)
        << name;
    return ReadHostFile(out);
  }
};

TEST_F(TransferToImage, FilesLandAsMtoolsReadsThemWithTheirStamps) {
  MapImage(1440);
  const std::vector<std::pair<std::string, std::size_t>> files = {
      {"EMPTY.DAT", 0}, {"ONE.BIN", 2048}, {"TWO.BIN", 2049}, {"README", 70000}};
  for (const auto& [name, size] : files) {
    PutZv1(name, Bytes(size, static_cast<unsigned>(name.size())));
    struct timespec t[2] = {{739267446, 0}, {739267446, 0}};  // an even second
    ASSERT_EQ(utimensat(AT_FDCWD, (site.c() / "ZV1" / name).c_str(), t, 0), 0);
  }
  EXPECT_EQ(Copy("C:\\ZV1\\", "A:", true), -1);
  EXPECT_EQ(zorva::DiskCount, 1);
  EXPECT_TRUE(Clean(img()));
  for (const auto& [name, size] : files) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Mcopy(img(), name) == Bytes(size, static_cast<unsigned>(name.size())));
    struct stat st {};
    ASSERT_EQ(stat((site.root() / "out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 739267446);  // mcopy -m hands the diskette's stamp on
  }
}

// The box comes at the first file that does not fit into the free clusters,
// and an identical fresh image filled by mcopy in the same order is full at
// the same file. Sizes are no multiples of the cluster, where "does not fit"
// (size >= free bytes) and a full disk are one.
TEST_F(TransferToImage, FullDisketteBoxComesWhereMcopyFindsTheDisketteFull) {
  MapImage(720);  // 1024-byte clusters, 112 root entries
  std::vector<std::string> names;
  for (int i = 1; i <= 100; ++i) {
    std::size_t size = 6000 + static_cast<std::size_t>(i * 997) % 3000;
    if (size % 1024 == 0) ++size;
    names.push_back(Name(i));
    PutZv1(names.back(), Bytes(size, static_cast<unsigned>(i)));
  }
  EXPECT_EQ(Copy("C:\\ZV1\\", "A:", true), 255);  // at the box, with no key left
  bool box = false;
  for (int row = 1; row <= 25; ++row)
    box = box || dos::testing::ScreenRow(row).find("Diese Diskette ist voll.") != std::string::npos;
  EXPECT_TRUE(box);
  std::size_t stopped = 0;
  std::uint8_t attr = 0;
  while (stopped < names.size() && dos::TryGetFAttr("A:\\" + names[stopped], attr) == 0) ++stopped;
  ASSERT_GT(stopped, 50u);
  ASSERT_LT(stopped, names.size());
  for (std::size_t k = stopped; k < names.size(); ++k) {
    EXPECT_EQ(dos::TryGetFAttr("A:\\" + names[k], attr), dos::kFileNotFound) << names[k];
  }
  EXPECT_TRUE(Clean(img()));

  for (std::size_t k = 0; k < stopped; ++k)
    ASSERT_EQ(Sh("mcopy -i '" + ref() + "' '" + (site.c() / "ZV1" / names[k]).string() +
                 "' :: 2>/dev/null"),
              0)
        << names[k];
  EXPECT_NE(Sh("mcopy -i '" + ref() + "' '" + (site.c() / "ZV1" / names[stopped]).string() +
               "' :: 2>/dev/null"),
            0)
      << names[stopped] << " fits after all";
  // Both diskettes have the same clusters left.
  EXPECT_EQ(Sh("mdir -i '" + ref() + "' :: | tr -d ' ' | grep -qx '" +
               std::to_string(dos::DiskFree(1)) + "bytesfree'"),
            0);
}

TEST_F(TransferToImage, The225thFileEndsTheCopyAsAFailedCreate) {
  MapImage(1440);
  for (int i = 1; i <= 225; ++i) PutZv1(Name(i), "x");
  EXPECT_EQ(Copy("C:\\ZV1\\", "A:", true), 0);
  EXPECT_EQ(dos::testing::ScreenRow(1).substr(0, 55),
            "Fehler beim Schreiben auf Laufwerk oder in Verzeichnis.");
  EXPECT_TRUE(Clean(img()));
  std::uint8_t attr = 0;
  EXPECT_EQ(dos::TryGetFAttr("A:\\F224.DAT", attr), 0);
  EXPECT_EQ(dos::TryGetFAttr("A:\\F225.DAT", attr), dos::kFileNotFound);
}

// No diskette, a bad one, a write-protected one: the message of a target
// that cannot be created, as for a diskette directory that is not there.
TEST_F(TransferToImage, BadDisketteIsAnsweredAsOnADirectoryDrive) {
  PutZv1("X.DAT", "x");
  // The answer of a directory drive without its directory.
  WriteHostFile(site.map(),
                "C:  " + site.c().string() + "\nA:  " + (site.root() / "none").string() + "\n");
  site.Enter();
  dos::testing::StartHeadless();
  EXPECT_EQ(Copy("C:\\ZV1\\", "A:", true), 0);
  std::vector<std::string> want;
  for (int row = 1; row <= 25; ++row)
    want.push_back(dos::testing::ScreenRow(row) + dos::testing::AttrRow(row));

  struct Case {
    const char* what;
    void (*spoil)(const std::string& image);
  };
  const Case cases[] = {
      {"missing", [](const std::string& i) { fs::remove(i); }},
      {"bad boot sector",
       [](const std::string& i) { WriteHostFile(i, std::string(1474560, 'x')); }},
      {"truncated", [](const std::string& i) { fs::resize_file(i, 100000); }},
      {"write-protected", [](const std::string& i) { fs::permissions(i, fs::perms::owner_read); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(img());
    fs::remove(ref());
    MapImage(1440);
    c.spoil(img());
    dos::testing::StartHeadless();
    zorva::DiskCount = zorva::TotalDisks = 0;
    EXPECT_EQ(Copy("C:\\ZV1\\", "A:", true), 0);
    for (int row = 1; row <= 25; ++row)
      EXPECT_EQ(dos::testing::ScreenRow(row) + dos::testing::AttrRow(row),
                want[static_cast<std::size_t>(row - 1)])
          << row;
    EXPECT_EQ(zorva::DiskCount, 1);
    EXPECT_TRUE(fs::exists(site.c() / "ZV1" / "X.DAT"));
  }
}

}  // namespace
