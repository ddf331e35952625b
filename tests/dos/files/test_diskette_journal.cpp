// What the journal records of the diskette drives: each file as it ends up on
// the medium (stamp, size, hashes as sha256sum sees the bytes read back, its
// source), erased files, and the medium with the hash of the whole image.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "dos/base/journal.h"
#include "dos/files/diskette_journal.h"
#include "support/files_fixture.h"
#include "support/host_tools.h"

namespace {

using filetest::ReadHostFile;
using filetest::WriteDos;
using filetest::WriteHostFile;
using nlohmann::json;

class DisketteJournalTest : public filetest::DriveTest {
 protected:
  void SetUp() override {
    unsetenv("ZORVA_RUN_ID");
    dos::detail::ForgetRunId();
    DriveTest::SetUp();
    mkdir((tmp / "a").c_str(), 0755);
    mkdir((tmp / "ledger").c_str(), 0755);
    Load("A: a capacity=1457664\nB: b.img format=1440\nLEDGER ledger\n");
  }
  void TearDown() override {
    dos::detail::SetJournalDir({});
    unsetenv("ZORVA_RUN_ID");
    dos::detail::ForgetRunId();
    DriveTest::TearDown();
  }
  std::vector<json> Events(const std::string& ev) {
    dos::detail::DrainJournal();  // the files' events come from the helper thread
    std::vector<json> out;
    std::istringstream in(ReadHostFile(tmp / ("ledger/" + dos::detail::RunId() + ".ndjson")));
    for (std::string line; std::getline(in, line);) {
      json j = json::parse(line);
      if (j["ev"] == ev) out.push_back(j);
    }
    return out;
  }
  static std::string Sha256Of(const std::string& hostFile) {
    return testsupport::ShOutput("sha256sum < '" + hostFile + "' | cut -c1-64").out.substr(0, 64);
  }
  static std::string Sha256OfBytes(const std::string& bytes, const std::string& scratch) {
    WriteHostFile(scratch, bytes);
    return Sha256Of(scratch);
  }
};

// A copy in blocks with the stamp set before the close, on both kinds of
// diskette; then the same file rewritten in place and appended to, whose
// hash comes from the medium.
TEST_F(DisketteJournalTest, AFileIsRecordedAsItEndsUpOnTheDiskette) {
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(i * 7 % 251);
  WriteHostFile(C("QUELLE.DAT"), bytes);
  constexpr std::uint32_t kStamp = (13u << 25 | 3u << 21 | 5u << 16) | (8u << 11 | 4u << 5 | 3u);
  for (const char* drive : {"A:", "B:"}) {
    dos::File from, to;
    from.Assign("C:\\QUELLE.DAT");
    ASSERT_EQ(from.TryResetReadOnly(), 0);
    to.Assign(std::string(drive) + "\\KOPIE.DAT");
    ASSERT_EQ(to.TryRewrite(), 0);
    char buf[2048];
    int got = 0, written = 0;
    do {
      ASSERT_EQ(from.TryBlockRead(buf, sizeof buf, got), 0);
      if (got > 0) {
        ASSERT_EQ(to.TryBlockWrite(buf, got, written), 0);
      }
    } while (got > 0);
    ASSERT_EQ(to.TrySetFTime(kStamp), 0);
    ASSERT_EQ(from.TryClose(), 0);
    ASSERT_EQ(to.TryClose(), 0);
  }
  // In place: the first bytes again, then a line appended by a text file.
  ASSERT_EQ(WriteDos("B:\\NEU.TXT", "alt"), 0);
  {
    dos::File f;
    f.Assign("B:\\KOPIE.DAT");
    ASSERT_EQ(f.TryReset(), 0);
    int written = 0;
    ASSERT_EQ(f.TryBlockWrite("XY", 2, written), 0);
    ASSERT_EQ(f.TryClose(), 0);
    dos::TextFile t;
    t.Assign("B:\\NEU.TXT");
    ASSERT_EQ(t.TryAppend(), 0);
    ASSERT_EQ(t.TryWriteLn("dazu"), 0);
    ASSERT_EQ(t.TryClose(), 0);
  }
  ASSERT_EQ(dos::TryErase("b:\\neu.txt"), 0);
  dos::detail::JournalMediaEnd();

  std::vector<json> files = Events("file");
  ASSERT_EQ(files.size(), 5u);
  for (int i : {0, 1}) {
    EXPECT_EQ(files[i]["drive"], i == 0 ? "A:" : "B:");
    EXPECT_EQ(files[i]["dir"], "\\");
    EXPECT_EQ(files[i]["name"], "KOPIE.DAT");
    EXPECT_EQ(files[i]["size"], 5000);
    EXPECT_EQ(files[i]["date"], kStamp >> 16);
    EXPECT_EQ(files[i]["time"], kStamp & 0xFFFF);
    EXPECT_EQ(files[i]["attr"], 32);
    EXPECT_EQ(files[i]["sha256"], Sha256Of(C("QUELLE.DAT")));
    EXPECT_EQ(files[i]["sha1"],
              testsupport::ShOutput("sha1sum < '" + C("QUELLE.DAT") + "'").out.substr(0, 40));
    EXPECT_EQ(files[i]["source"], C("QUELLE.DAT"));
  }
  EXPECT_EQ(files[2]["name"], "NEU.TXT");
  EXPECT_TRUE(files[2]["source"].is_null());
  EXPECT_EQ(files[3]["sha256"], Sha256OfBytes("XY" + bytes.substr(2), tmp / "want1"));
  EXPECT_EQ(files[4]["sha256"], Sha256OfBytes("altdazu\r\n", tmp / "want2"));
  EXPECT_EQ(files[4]["size"], 9);

  std::vector<json> erased = Events("erase");
  ASSERT_EQ(erased.size(), 1u);
  EXPECT_EQ(erased[0]["name"], "NEU.TXT");
  EXPECT_EQ(erased[0]["drive"], "B:");

  std::vector<json> media = Events("medium");
  ASSERT_EQ(media.size(), 2u);
  EXPECT_EQ(media[0]["kind"], "directory");
  EXPECT_EQ(media[0]["format"], 1440);
  EXPECT_EQ(media[0]["path"], tmp / "a");
  EXPECT_TRUE(media[0]["serial"].is_null());
  EXPECT_EQ(media[1]["kind"], "image");
  EXPECT_EQ(media[1]["format"], 1440);
  EXPECT_EQ(media[1]["inode"], static_cast<std::int64_t>([&] {
              struct stat st {};
              stat((tmp / "b.img").c_str(), &st);
              return st.st_ino;
            }()));
  std::string minfo = testsupport::ShOutput("MTOOLS_SKIP_CHECK=1 minfo -i '" + tmp / "b.img" +
                                            "' :: | sed -n 's/.*serial number: *//p'")
                          .out;
  std::string serial = media[1]["serial"];
  serial.erase(4, 1);
  EXPECT_EQ(minfo.substr(0, 8), serial) << minfo;
  std::vector<json> ends = Events("medium_end");
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_TRUE(ends[0]["sha256"].is_null());
  EXPECT_EQ(ends[1]["sha256"], Sha256Of(tmp / "b.img"));
  EXPECT_EQ(ends[1]["size"], 1474560);
  // Drive C: is no diskette.
  ASSERT_EQ(WriteDos("C:\\HIER.DAT", "x"), 0);
  EXPECT_EQ(Events("file").size(), 5u);
}

// Files larger than the writer's block and than one hand-over to the
// hashing, two of them written at once on both kinds of diskette: each
// file's hashes are those of all its bytes, in order.
TEST_F(DisketteJournalTest, LargeFilesWrittenAtOnceKeepTheirOwnHashes) {
  std::string bytes[2];
  for (int i = 0; i < 1100000; ++i) {
    bytes[0] += static_cast<char>(i * 13 % 253);
    bytes[1] += static_cast<char>(i * 5 % 241);
  }
  dos::File to[2];
  to[0].Assign("A:\\GROSS.DAT");
  to[1].Assign("B:\\GROSS.DAT");
  for (dos::File& f : to) ASSERT_EQ(f.TryRewrite(), 0);
  for (std::size_t at = 0; at < bytes[0].size(); at += 40000) {
    for (int k : {0, 1}) {
      int n = static_cast<int>(std::min<std::size_t>(40000, bytes[k].size() - at)), written = 0;
      ASSERT_EQ(to[k].TryBlockWrite(bytes[k].data() + at, n, written), 0);
    }
  }
  for (dos::File& f : to) ASSERT_EQ(f.TryClose(), 0);
  std::vector<json> files = Events("file");
  ASSERT_EQ(files.size(), 2u);
  for (int k : {0, 1}) {
    EXPECT_EQ(files[k]["size"], 1100000);
    EXPECT_EQ(files[k]["sha256"], Sha256OfBytes(bytes[k], tmp / ("want" + std::to_string(k))));
  }
}

// Staged from the library, collected by a rename, copied onto the
// diskette: the source is the library's file. A file written over by
// someone else since is its own source.
TEST_F(DisketteJournalTest, TheSourceIsFollowedBackThroughCopiesAndRenames) {
  mkdir(C("LIB").c_str(), 0755);
  mkdir(C("ZV1").c_str(), 0755);
  mkdir(C("ZV2").c_str(), 0755);
  WriteHostFile(C("LIB/MODUL.DAT"), "modul");
  WriteHostFile(C("LIB/ANDERS.DAT"), "anders");
  // As the programs copy: both files open, then block by block.
  auto copy = [](const std::string& from, const std::string& to) {
    dos::File in, out;
    in.Assign(from);
    out.Assign(to);
    ASSERT_EQ(in.TryResetReadOnly(), 0);
    ASSERT_EQ(out.TryRewrite(), 0);
    char buf[100];
    int got = 0, written = 0;
    while (in.TryBlockRead(buf, sizeof buf, got) == 0 && got > 0)
      ASSERT_EQ(out.TryBlockWrite(buf, got, written), 0);
    ASSERT_EQ(out.TryClose(), 0);
    ASSERT_EQ(in.TryClose(), 0);
  };
  copy("C:\\LIB\\MODUL.DAT", "C:\\ZV1\\MODUL.DAT");
  copy("C:\\LIB\\ANDERS.DAT", "C:\\ZV1\\ANDERS.DAT");
  ASSERT_EQ(dos::TryRename("C:\\ZV1\\MODUL.DAT", "C:\\ZV2\\MODUL.DAT"), 0);
  ASSERT_EQ(dos::TryRename("C:\\ZV1\\ANDERS.DAT", "C:\\ZV2\\ANDERS.DAT"), 0);
  WriteHostFile(C("ZV2/ANDERS.DAT"), "von einem Modulprogramm");
  copy("C:\\ZV2\\MODUL.DAT", "A:\\MODUL.DAT");
  copy("C:\\ZV2\\ANDERS.DAT", "A:\\ANDERS.DAT");
  std::vector<json> files = Events("file");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0]["source"], C("LIB/MODUL.DAT"));
  EXPECT_EQ(files[1]["source"], C("ZV2/ANDERS.DAT"));
}

}  // namespace
