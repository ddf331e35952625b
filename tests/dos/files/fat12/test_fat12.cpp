// The FAT12 engine on diskette images, checked against dosfstools and mtools
// as independent readers and writers.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "dos/base/host_cause.h"
#include "dos/files.h"
#include "dos/files/fat12/boot_sector.h"
#include "dos/files/fat12/fat12.h"
#include "dos/files/fat12/fat_layout.h"
#include "support/files_fixture.h"
#include "support/host_tools.h"

namespace {

using dos::fat12::Entry;
using dos::fat12::Handle;
using dos::fat12::Path;
using dos::fat12::Volume;
using filetest::ReadHostFile;
using filetest::WriteHostFile;
namespace layout = dos::fat12::layout;
namespace boot = layout::boot;

// Makes one shell word of a path, even with blanks in it, as in "a long name.doc". The text must
// hold no single quote, which would end the word early.
std::string Q(const std::string& s) { return "'" + s + "'"; }

// Byte strings compared without printing a whole image.
::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  // Ends at the first index that differs, or at the shorter length when one string is the
  // beginning of the other: "abc" against "abcd" gives 3.
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                       << ", first difference at " << at;
}

// prefix + number (GCC 12 warns wrongly on "literal" + std::to_string()).
std::string Numbered(const char* prefix, long n) {
  std::string s = prefix;
  s += std::to_string(n);
  return s;
}

using testsupport::ShellRun;
using testsupport::ShOutput;
using testsupport::WithSbinOnPath;

using testsupport::Bytes;

// Where things are on an image, as its boot sector says.
dos::fat12::Geometry GeometryOf(const std::string& img) {
  // The image must hold at least its boot sector, as the parser gets a bare pointer without a
  // length. A sector that does not parse fails the test but still returns g, so the helpers that
  // spoil an image by these offsets need one whose boot sector is intact.
  dos::fat12::Geometry g;
  std::string why;
  EXPECT_TRUE(
      dos::fat12::ParseBootSector(reinterpret_cast<const std::uint8_t*>(img.data()), g, why))
      << why;
  return g;
}

// FAT stamps count seconds in steps of two, so the tests pass even seconds only. An odd one could
// not come back unchanged.
std::uint32_t Packed(int y, int mo, int d, int h, int mi, int s) {
  return dos::PackTime(dos::DateTime{y, mo, d, h, mi, s});
}

using testsupport::LocalTime;

// The tests write through a Volume and check with fsck.fat, mdir and mcopy, or go the other way
// round, so that an error the engine makes both in writing and in reading still shows. The helpers
// take the image's path and work on the host file, so they see only what the engine has really put
// there.
class Fat12Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Must come before the search for the tools, as mkfs.fat and fsck.fat are often installed in
    // an sbin directory that is not on a user's path.
    WithSbinOnPath();
    setenv("MTOOLS_SKIP_CHECK", "1", 1);  // images of any geometry
    for (const char* tool : {"mkfs.fat", "fsck.fat", "mdir", "mcopy", "minfo"})
      ASSERT_EQ(testsupport::Sh(std::string("command -v ") + tool), 0)
          << tool << " missing (dosfstools, mtools)";
  }

  // The name must be new in tmp, since FormatImage refuses a path that exists, and kb must be a
  // known format, since FindFormat's null for any other size would be dereferenced.
  std::string Image(const std::string& name, int kb = 1440) {
    std::string path = tmp / name;
    EXPECT_EQ(dos::fat12::FormatImage(path, *dos::fat12::FindFormat(kb)), 0);
    return path;
  }

  // Creates the file or, if the name exists, replaces its content. A failed ASSERT leaves only
  // this helper, not the calling test. A time of 0 means that no stamp is set here.
  static void WriteFile(Volume& v, const Path& p, const std::string& data, std::uint32_t time = 0) {
    std::unique_ptr<Handle> f;
    ASSERT_EQ(v.Create(p, dos::kArchive, f), 0) << p.back();
    // In pieces of the copy buffer's size, as the programs write.
    for (std::size_t at = 0; at < data.size(); at += 2048) {
      // The last piece is what is left: 5000 bytes go out as 2048, 2048 and 904. Empty data makes
      // no write at all, only a create and a close.
      std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(2048, data.size() - at)),
                    w = 0;
      ASSERT_EQ(f->Write(data.data() + at, n, w), 0);
      ASSERT_EQ(w, n);
    }
    if (time != 0) {
      // The stamp goes through the open handle, so it has to be set before the close.
      ASSERT_EQ(f->SetTime(time), 0);
    }
    ASSERT_EQ(f->Close(), 0);
  }

  static std::string ReadFile(Volume& v, const Path& p) {
    std::unique_ptr<Handle> f;
    EXPECT_EQ(v.Open(p, false, f), 0) << p.back();
    // The expectation above does not stop the helper, so a null handle must be caught here. The
    // text returned then differs from what the tests compare with.
    if (!f) return "<not opened>";
    std::string out;
    // 3000 is no multiple of a sector, so in longer files the reads start in the middle of sectors
    // and run across cluster borders.
    char buf[3000];
    std::uint32_t got = 0;
    do {
      EXPECT_EQ(f->Read(buf, sizeof buf, got), 0);
      out.append(buf, got);
    } while (got > 0);
    return out;
  }

  static void ExpectClean(const std::string& img) {
    // With -n fsck.fat only looks and repairs nothing, and status 0 means that it found no fault.
    // The image can therefore be checked while a Volume is still in use on it.
    ShellRun r = ShOutput("fsck.fat -n " + Q(img));
    EXPECT_EQ(r.status, 0) << r.out;
  }

  // fsck.fat finds nothing worse than lost clusters (and a second FAT copy
  // behind the first, as a kill between the two copies leaves it).
  static void ExpectAtWorstLostClusters(const std::string& img) {
    // The exit status is no help here, as lost clusters count as a fault too. Instead each line of
    // the output must be one of the known harmless ones, so that a message not listed fails the
    // test.
    ShellRun r = ShOutput("fsck.fat -n " + Q(img));
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
      bool harmless = line.empty() || line.rfind("fsck.fat ", 0) == 0 ||
                      line.rfind("Reclaimed ", 0) == 0 || line == "Leaving filesystem unchanged." ||
                      line == "FATs differ but appear to be intact." ||
                      line == "  Using first FAT." || line.find(" files, ") != std::string::npos;
      EXPECT_TRUE(harmless) << r.out;
      // The message already holds the whole output, so one failure is enough.
      if (!harmless) break;
    }
  }

  // What mcopy gives back for a file on the image.
  std::string Mcopy(const std::string& img, const std::string& dosPath) {
    std::string out = tmp / "mcopy.out";
    // All calls share one output file. Removing it first keeps a failed copy from passing with the
    // bytes of the call before. A test that wants the file itself, as for its time stamp, must
    // look at it before the next call.
    unlink(out.c_str());
    ShellRun r = ShOutput("mcopy -n -m -i " + Q(img) + " " + Q("::" + dosPath) + " " + Q(out));
    EXPECT_EQ(r.status, 0) << r.out;
    return ReadHostFile(out);
  }

  // mdir's lines for a directory: "NAME.EXT size YYYY-MM-DD H:MM".
  static std::vector<std::string> Mdir(const std::string& img, const std::string& dir = "") {
    ShellRun r = ShOutput("mdir -i " + Q(img) + " " + Q("::" + dir));
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> out;
    std::istringstream in(r.out);
    std::string line;
    // Takes the name in 8 columns, the extension in 3, then size or <DIR>, date and time. Heading
    // and totals do not match and are passed over. An entry "INNER    TXT" of 8 bytes becomes
    // "INNER.TXT 8 1999-12-31 23:59".
    static const std::regex row(R"(^(.{8}) (.{3}) +(\S+) +(\d{4}-\d\d-\d\d) +(\d+:\d\d).*)");
    std::smatch m;
    while (std::getline(in, line)) {
      if (!std::regex_match(line, m, row)) continue;
      // For a text of blanks only, find_last_not_of gives npos, and npos + 1 is 0, so the whole
      // text is erased. That is how a missing extension comes out empty and gets no dot.
      auto trim = [](std::string s) { return s.erase(s.find_last_not_of(' ') + 1); };
      std::string name = trim(m[1]), ext = trim(m[2]);
      if (name == "." || name == "..") continue;
      out.push_back(name + (ext.empty() ? "" : "." + ext) + " " + std::string(m[3]) + " " +
                    std::string(m[4]) + " " + std::string(m[5]));
    }
    return out;
  }

  filetest::TempDir tmp;
};

// --- Formats -------------------------------------------------------------------------

TEST_F(Fat12Test, FreshImagesHaveTheStandardBpbAndAreClean) {
  for (int kb : {1440, 1200, 720, 360}) {
    SCOPED_TRACE(kb);
    std::string ours = Image(Numbered("ours", kb) + ".img", kb);
    std::string theirs = tmp / (Numbered("mkfs", kb) + ".img");
    // The image from mkfs.fat is the yardstick: the engine's own format must agree with it in
    // layout, not merely be readable by the engine.
    ASSERT_EQ(testsupport::Sh("mkfs.fat -C " + Q(theirs) + " " + std::to_string(kb)), 0);
    std::string a = ReadHostFile(ours), b = ReadHostFile(theirs);
    ASSERT_EQ(a.size(), kb * 1024u);
    ASSERT_EQ(b.size(), a.size());
    // The BPB (bytes per sector .. total sectors 32) is the same as mkfs.fat's.
    auto bpb = [](const std::string& img) {
      // The range leaves out the jump and the OEM name before it and the volume's serial number
      // behind it, which need not agree between two formatters.
      return img.substr(boot::kBytesPerSector.offset,
                        boot::kTotalSectors32.End() - boot::kBytesPerSector.offset);
    };
    EXPECT_EQ(bpb(a), bpb(b));
    EXPECT_EQ(a.substr(boot::kSignature.offset, boot::kSignature.width), "\x55\xAA");
    EXPECT_EQ(a[boot::kExtendedSignature.offset], '\x29');
    EXPECT_EQ(a.substr(boot::kFsType.offset, boot::kFsType.width), "FAT12   ");
    ExpectClean(ours);
    ShellRun info = ShOutput("minfo -i " + Q(ours) + " ::");
    EXPECT_EQ(info.status, 0) << info.out;
    Volume v(ours);
    ASSERT_EQ(v.Ready(), 0);
    ShellRun mdir = ShOutput("mdir -i " + Q(ours) + " ::");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(mdir.out, m, std::regex(R"(([\d ]+) bytes free)"))) << mdir.out;
    // mdir groups the digits with blanks, as in "1 457 664 bytes free". They are taken out before
    // the number is compared with the engine's count.
    std::string digits = std::regex_replace(std::string(m[1]), std::regex(" "), "");
    EXPECT_EQ(v.FreeBytes(), std::stoll(digits));
    // On an empty diskette no cluster is in use, so both counts must be the same.
    EXPECT_EQ(v.Capacity(), v.FreeBytes());
    std::vector<Entry> list;
    EXPECT_EQ(v.List({}, list), 0);
    EXPECT_TRUE(list.empty());
  }
  // A size that no format has gives null, not the nearest format.
  EXPECT_EQ(dos::fat12::FindFormat(1441), nullptr);
  // An image that is there already is never formatted over.
  std::string existing = tmp / "ours1440.img";
  // The 1440 KB image left from the loop above. It is asked for as 720 KB below, so that an
  // overwrite would change both its size and its bytes.
  std::string before = ReadHostFile(existing);
  EXPECT_EQ(dos::fat12::FormatImage(existing, *dos::fat12::FindFormat(720)), dos::kAccessDenied);
  EXPECT_EQ(ReadHostFile(existing), before);
  ASSERT_NE(dos::LastHostCause(), nullptr);
  // The cause names the step that failed. Here the new image was already made under a temporary
  // name, and linking it to a name that exists is what the host refused.
  EXPECT_EQ(dos::HostCauseText(*dos::LastHostCause()),
            "format diskette (link): " + existing + ": File exists");
  // A format that cannot begin says so, with the step and the host's reason.
  std::string nowhere = tmp / "none/a.img";
  EXPECT_EQ(dos::fat12::FormatImage(nowhere, *dos::fat12::FindFormat(720)), dos::kAccessDenied);
  ASSERT_NE(dos::LastHostCause(), nullptr);
  EXPECT_EQ(dos::HostCauseText(*dos::LastHostCause()),
            "format diskette (mkstemp): " + nowhere + ".new-XXXXXX: No such file or directory");
  // Neither leaves its temporary file.
  EXPECT_EQ(ShOutput("ls -a " + Q(tmp.path) + " | grep -c '\\.new-' || true").out, "0\n");
}

// --- Written by the engine, read by mtools -------------------------------------------

TEST_F(Fat12Test, FilesWrittenAreReadBackExactlyByMtools) {
  for (int kb : {1440, 720}) {
    SCOPED_TRACE(kb);
    std::string img = Image(Numbered("w", kb) + ".img", kb);
    Volume v(img);
    ASSERT_EQ(v.MakeDir({"SUB"}), 0);
    // Sizes on both sides of a sector (511, 512, 513), of the 2048-byte pieces WriteFile uses
    // (2048, 2049) and of several clusters (4095), with the empty file and a long chain. A cluster
    // has 512 bytes on the 1440 KB diskette and 1024 on the 720 KB one.
    const std::vector<std::size_t> sizes = {0, 1, 511, 512, 513, 1024, 2048, 2049, 4095, 100000};
    std::map<std::string, std::string> want;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      std::string name = Numbered("F", i) + ".DAT";
      // Each file has a seed of its own, so that clusters given to the wrong file show as wrong
      // bytes.
      want[name] = Bytes(sizes[i], static_cast<unsigned>(i));
      // The seconds are 2 * i, so F7.DAT carries 13:45:14, which the check of the copied file's
      // time below expects.
      WriteFile(v, {name}, want[name], Packed(2024, 3, 15, 13, 45, static_cast<int>(2 * i)));
    }
    WriteFile(v, {"SUB", "INNER.TXT"}, "inside\r\n", Packed(1999, 12, 31, 23, 59, 58));
    WriteFile(v, {"NOEXT"}, Bytes(3000, 99), Packed(2010, 1, 2, 3, 4, 6));
    ExpectClean(img);

    for (auto& [name, data] : want) EXPECT_TRUE(SameBytes(Mcopy(img, name), data)) << name;
    EXPECT_TRUE(SameBytes(Mcopy(img, "SUB/INNER.TXT"), "inside\r\n"));
    EXPECT_TRUE(SameBytes(Mcopy(img, "NOEXT"), Bytes(3000, 99)));
    // mcopy -m hands the stamp on: seconds too, in local time.
    struct stat st {};
    // Copied once more because mcopy.out now holds NOEXT, the file copied last.
    Mcopy(img, "F7.DAT");
    ASSERT_EQ(stat((tmp / "mcopy.out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, LocalTime(2024, 3, 15, 13, 45, 14));

    std::vector<std::string> root = Mdir(img);
    // The two more are SUB, made first and so in front, and NOEXT, written last. INNER.TXT lies in
    // SUB and does not count here.
    ASSERT_EQ(root.size(), sizes.size() + 2);
    EXPECT_EQ(root[0].substr(0, 10), "SUB <DIR> ");
    for (std::size_t i = 0; i < sizes.size(); ++i)
      EXPECT_EQ(root[i + 1],
                Numbered("F", i) + ".DAT " + std::to_string(sizes[i]) + " 2024-03-15 13:45");
    EXPECT_EQ(root.back(), "NOEXT 3000 2010-01-02 3:04");
    EXPECT_EQ(Mdir(img, "SUB"), std::vector<std::string>{"INNER.TXT 8 1999-12-31 23:59"});

    // The engine's own search agrees, in the same (entry) order.
    std::vector<Entry> list;
    ASSERT_EQ(v.List({}, list), 0);
    ASSERT_EQ(list.size(), root.size());
    EXPECT_EQ(list[0].name, "SUB");
    EXPECT_EQ(list[0].attr, dos::kDirectory);
    // SUB, F0 and F1 come first, so index 3 is F2.DAT, with 511 bytes and the stamp's seconds at 2
    // * 2 = 4.
    EXPECT_EQ(list[3].name, "F2.DAT");
    EXPECT_EQ(list[3].size, 511u);
    EXPECT_EQ(list[3].attr, dos::kArchive);
    EXPECT_EQ(list[3].time, Packed(2024, 3, 15, 13, 45, 4));
  }
}

// --- Made and filled by mtools, read and written by the engine -----------------------

TEST_F(Fat12Test, MtoolsImageIsReadSearchedAndWritten) {
  std::string img = tmp / "m.img";
  ASSERT_EQ(testsupport::Sh("mkfs.fat -C " + Q(img) + " 1440"), 0);
  WriteHostFile(tmp / "readme.txt", "read me\r\n");
  WriteHostFile(tmp / "a long name.doc", Bytes(7000, 1));
  WriteHostFile(tmp / "DATA.BIN", Bytes(20000, 2));
  WriteHostFile(tmp / "doomed.txt", "x");
  // Made before the files are copied, so it takes the first entry. The expected list below follows
  // this order.
  ASSERT_EQ(testsupport::Sh("mmd -i " + Q(img) + " ::TOOLS"), 0);
  for (const char* f : {"readme.txt", "a long name.doc", "doomed.txt", "DATA.BIN"})
    ASSERT_EQ(testsupport::Sh("mcopy -i " + Q(img) + " " + Q(tmp / f) + " ::"), 0) << f;
  ASSERT_EQ(testsupport::Sh("mcopy -i " + Q(img) + " " + Q(tmp / "DATA.BIN") + " ::TOOLS/COPY.BIN"),
            0);

  Volume v(img);
  std::vector<Entry> list;
  ASSERT_EQ(v.List({}, list), 0);
  std::vector<std::string> names;
  for (const Entry& e : list) names.push_back(e.name);
  // Entry order; the long name is passed over for its short one.
  EXPECT_EQ(names, (std::vector<std::string>{"TOOLS", "README.TXT", "ALONGN~1.DOC", "DOOMED.TXT",
                                             "DATA.BIN"}));
  EXPECT_TRUE(SameBytes(ReadFile(v, {"ALONGN~1.DOC"}), Bytes(7000, 1)));
  EXPECT_TRUE(SameBytes(ReadFile(v, {"TOOLS", "COPY.BIN"}), Bytes(20000, 2)));
  EXPECT_TRUE(SameBytes(ReadFile(v, {"README.TXT"}), "read me\r\n"));
  Entry e;
  EXPECT_EQ(v.Stat({"TOOLS", "COPY.BIN"}, e), 0);
  EXPECT_EQ(e.size, 20000u);
  // Three ways to miss: an absent last name gives kFileNotFound, while an absent directory, or a
  // file standing where a directory is needed, gives kPathNotFound.
  EXPECT_EQ(v.Stat({"TOOLS", "NONE.BIN"}, e), dos::kFileNotFound);
  EXPECT_EQ(v.Stat({"NODIR", "NONE.BIN"}, e), dos::kPathNotFound);
  EXPECT_EQ(v.Stat({"README.TXT", "X"}, e), dos::kPathNotFound);

  // Written by the engine beside mtools' files: erase one with a long name,
  // rename, a new file in the subdirectory, attributes.
  EXPECT_EQ(v.Erase({"ALONGN~1.DOC"}), 0);
  // The second erase must no longer find the name, which shows that the first one took the entry
  // itself away.
  EXPECT_EQ(v.Erase({"ALONGN~1.DOC"}), dos::kFileNotFound);
  EXPECT_EQ(v.Rename({"DOOMED.TXT"}, {"TOOLS", "KEPT.TXT"}), 0);
  // A rename never replaces an existing file. The refusal must also leave README.TXT where it is,
  // as the next line renames it.
  EXPECT_EQ(v.Rename({"README.TXT"}, {"DATA.BIN"}), dos::kAccessDenied);
  EXPECT_EQ(v.Rename({"README.TXT"}, {"LIESMICH.TXT"}), 0);
  WriteFile(v, {"TOOLS", "NEW.BIN"}, Bytes(9000, 3));
  EXPECT_EQ(v.SetAttr({"DATA.BIN"}, dos::kReadOnly | dos::kHidden), 0);
  ExpectClean(img);
  EXPECT_TRUE(SameBytes(Mcopy(img, "TOOLS/NEW.BIN"), Bytes(9000, 3)));
  EXPECT_TRUE(SameBytes(Mcopy(img, "TOOLS/KEPT.TXT"), "x"));
  EXPECT_TRUE(SameBytes(Mcopy(img, "LIESMICH.TXT"), "read me\r\n"));
  ShellRun attrs = ShOutput("mattrib -i " + Q(img) + " ::DATA.BIN");
  EXPECT_NE(attrs.out.find(" HR "), std::string::npos) << attrs.out;
  // -a lists hidden files as well. The long name must be gone together with its short entry, and
  // DOOMED.TXT must have left the root when it was renamed into TOOLS.
  ShellRun gone = ShOutput("mdir -i " + Q(img) + " -a ::");
  EXPECT_EQ(gone.out.find("long name"), std::string::npos) << gone.out;
  EXPECT_EQ(gone.out.find("DOOMED"), std::string::npos) << gone.out;
}

// A blank inside the name part is part of the name, as DOS lists it: the
// listed name finds that entry, and another name makes another entry.
TEST_F(Fat12Test, ABlankInsideANameIsPartOfIt) {
  std::string img = Image("blank.img");
  {
    Volume v(img);
    // The name fills all 8 and 3 characters, so its entry holds "SMALLXABTXT" without padding. The
    // volume is closed at the end of this block, before the host file is edited.
    WriteFile(v, {"SMALLXAB.TXT"}, "inside");
  }
  std::string bytes = ReadHostFile(img);
  // The only file has the first root entry, whose first 11 bytes are the name without a dot.
  // Replacing them turns the X into a blank and leaves start and size as they were.
  std::memcpy(&bytes[static_cast<std::size_t>(GeometryOf(bytes).rootOffset)], "SMALL ABTXT", 11);
  WriteHostFile(img, bytes);
  Volume v(img);
  auto names = [&] {
    std::vector<Entry> list;
    EXPECT_EQ(v.List({}, list), 0);
    std::vector<std::string> out;
    for (const Entry& e : list) out.push_back(e.name);
    return out;
  };
  EXPECT_EQ(names(), std::vector<std::string>{"SMALL AB.TXT"});
  EXPECT_TRUE(SameBytes(ReadFile(v, {"SMALL AB.TXT"}), "inside"));
  // A search that stopped at the blank would take "SMALL AB.TXT" for this name and overwrite it. A
  // second entry has to appear instead.
  WriteFile(v, {"SMALL.TXT"}, "other");
  // An existing name keeps its entry, so the order of the list does not change.
  WriteFile(v, {"SMALL AB.TXT"}, "again");
  EXPECT_EQ(names(), (std::vector<std::string>{"SMALL AB.TXT", "SMALL.TXT"}));
  ExpectClean(img);
  std::vector<std::string> listed = Mdir(img);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].substr(0, 15), "SMALL AB.TXT 5 ");
  EXPECT_EQ(listed[1].substr(0, 12), "SMALL.TXT 5 ");
  // A new Volume has no state from the writes above and has to find both files on the image.
  Volume again(img);
  EXPECT_TRUE(SameBytes(ReadFile(again, {"SMALL.TXT"}), "other"));
  EXPECT_TRUE(SameBytes(ReadFile(again, {"SMALL AB.TXT"}), "again"));
}

// --- Limits ----------------------------------------------------------------------------

TEST_F(Fat12Test, RootHoldsItsEntriesAndNoMore) {
  // The root directory of a FAT12 diskette has a fixed size: 224 entries on 1440 KB and 112 on 360
  // KB.
  for (auto [kb, entries] : {std::pair{1440, 224}, std::pair{360, 112}}) {
    SCOPED_TRACE(kb);
    std::string img = Image(Numbered("r", kb) + ".img", kb);
    Volume v(img);
    // Empty files take no clusters, so it is the entries that run out and not the space.
    for (int i = 0; i < entries; ++i) WriteFile(v, {Numbered("N", i)}, "");
    std::unique_ptr<Handle> f;
    EXPECT_EQ(v.Create({"ONEMORE"}, dos::kArchive, f), dos::kAccessDenied);
    // A subdirectory grows instead.
    EXPECT_EQ(v.Erase({"N0"}), 0);
    // Takes the entry that N0 has just freed, which is why the root counts its full number again
    // below.
    ASSERT_EQ(v.MakeDir({"DEEP"}), 0);
    // With "." and ".." these make 42 entries of 32 bytes, 1344 in all. That is more than one
    // cluster on either diskette, so the directory has to be given further ones.
    for (int i = 0; i < 40; ++i) WriteFile(v, {"DEEP", Numbered("D", i)}, "d");
    ExpectClean(img);
    EXPECT_EQ(Mdir(img).size(), static_cast<std::size_t>(entries));
    EXPECT_EQ(Mdir(img, "DEEP").size(), 40u);
  }
}

TEST_F(Fat12Test, FullDiskTakesWhatFitsAndFreeBytesAgreeWithMtools) {
  std::string img = Image("full.img", 720);
  Volume v(img);
  const std::int64_t cluster = v.ClusterBytes();
  EXPECT_EQ(cluster, 1024);
  WriteFile(v, {"A"}, Bytes(1500, 1));
  // 1500 bytes need two clusters of 1024, and the file is charged for both in full.
  EXPECT_EQ(v.FreeBytes(), v.Capacity() - 2 * cluster);
  // One file larger than what is left: the write takes whole clusters up to
  // the last one and says how much.
  std::string big = Bytes(static_cast<std::size_t>(v.FreeBytes()) + 700, 2);
  std::unique_ptr<Handle> f;
  ASSERT_EQ(v.Create({"BIG"}, dos::kArchive, f), 0);
  std::uint32_t w = 0;
  // A full diskette is no error code here: the call returns 0 and the count tells. The free space
  // is whole clusters, so exactly the 700 bytes beyond it are left out.
  ASSERT_EQ(f->Write(big.data(), static_cast<std::uint32_t>(big.size()), w), 0);
  EXPECT_EQ(w, big.size() - 700);
  EXPECT_EQ(v.FreeBytes(), 0);
  // With nothing left, even a single byte gives code 0 and count 0. A caller must compare the
  // count to notice a full disk.
  ASSERT_EQ(f->Write("x", 1, w), 0);
  EXPECT_EQ(w, 0u);
  ASSERT_EQ(f->Close(), 0);
  ExpectClean(img);
  EXPECT_TRUE(SameBytes(Mcopy(img, "BIG"), big.substr(0, big.size() - 700)));
  ShellRun mdir = ShOutput("mdir -i " + Q(img) + " ::");
  EXPECT_NE(mdir.out.find(" 0 bytes free"), std::string::npos) << mdir.out;
  // Emptying a file gives its clusters back; so does a truncate.
  WriteFile(v, {"BIG"}, "small");
  // BIG now needs one cluster for its 5 bytes, and A still has its two.
  EXPECT_EQ(v.FreeBytes(), v.Capacity() - 3 * cluster);
  ASSERT_EQ(v.Open({"A"}, true, f), 0);
  ASSERT_EQ(f->Seek(1024), 0);
  // Cuts at the handle's position. 1024 is exactly one cluster, so the second one of A is freed,
  // and A and BIG hold one each.
  ASSERT_EQ(f->Truncate(), 0);
  ASSERT_EQ(f->Close(), 0);
  EXPECT_EQ(v.FreeBytes(), v.Capacity() - 2 * cluster);
  ExpectClean(img);
  EXPECT_TRUE(SameBytes(Mcopy(img, "A"), Bytes(1500, 1).substr(0, 1024)));
  EXPECT_TRUE(SameBytes(Mcopy(img, "BIG"), "small"));
  mdir = ShOutput("mdir -i " + Q(img) + " ::");
  // mdir prints the number in groups of three, so only the part before the last group is looked
  // for: 728064 free bytes appear as "728 064".
  EXPECT_NE(mdir.out.find(std::to_string(v.FreeBytes() / 1000) + " "), std::string::npos)
      << mdir.out;
}

// A write that cannot reach its position keeps nothing of what it took:
// size and chain agree, whatever the write asked for.
TEST_F(Fat12Test, AWritePastTheEndThatDoesNotFitTakesNothing) {
  std::string img = Image("far.img", 720);
  Volume v(img);
  WriteFile(v, {"KEEP"}, Bytes(5000, 1));
  const std::int64_t free = v.FreeBytes();
  std::unique_ptr<Handle> f;
  // Starts at a value no correct answer has, so that the 0 below must have been set by the write.
  std::uint32_t w = 7;
  ASSERT_EQ(v.Create({"FAR"}, dos::kArchive, f), 0);
  // The seek succeeds although the position lies beyond the whole 720 KB diskette. Only the write
  // that follows has to find clusters for the gap.
  ASSERT_EQ(f->Seek(1000000), 0);
  EXPECT_EQ(f->Write("x", 1, w), 0);
  EXPECT_EQ(w, 0u);
  EXPECT_EQ(f->Size(), 0u);
  // Clusters taken for the gap before the space ran out must have been given back. Otherwise the
  // chain would be longer than the size of 0 explains.
  EXPECT_EQ(v.FreeBytes(), free);
  // Nothing to write there: nothing taken for the gap either.
  EXPECT_EQ(f->Write("", 0, w), 0);
  EXPECT_EQ(v.FreeBytes(), free);
  ASSERT_EQ(f->Close(), 0);
  ExpectClean(img);
  // Grown by a truncate on a full diskette: as far as it goes, then an error.
  WriteFile(v, {"FILL"}, Bytes(static_cast<std::size_t>(free), 2));
  EXPECT_EQ(v.FreeBytes(), 0);
  ASSERT_EQ(v.Open({"KEEP"}, true, f), 0);
  ASSERT_EQ(f->Seek(20000), 0);
  // KEEP's 5000 bytes already own 5 clusters, 5120 bytes, and no other is free. The file grows to
  // the end of those and the call reports an error, unlike a write, which gives a short count. The
  // 120 bytes gained read as zeros, not as old disk content.
  EXPECT_EQ(f->Truncate(), dos::kDiskWriteError);
  EXPECT_EQ(f->Size(), 5120u);
  ASSERT_EQ(f->Close(), 0);
  ExpectClean(img);
  EXPECT_TRUE(SameBytes(Mcopy(img, "KEEP"), Bytes(5000, 1) + std::string(120, '\0')));
}

// One handle writes and another only reads the same file, which shows what open handles have in
// common, and which operations on the file are refused meanwhile.
TEST_F(Fat12Test, OpenFilesShareTheirStateAndRefuseWhatWouldBreakThem) {
  std::string img = Image("open.img");
  Volume v(img);
  WriteFile(v, {"RO.TXT"}, "keep");
  ASSERT_EQ(v.SetAttr({"RO.TXT"}, dos::kReadOnly), 0);
  std::unique_ptr<Handle> a, b, c;
  EXPECT_EQ(v.Open({"RO.TXT"}, true, a), dos::kAccessDenied);
  EXPECT_EQ(v.Create({"RO.TXT"}, dos::kArchive, a), dos::kAccessDenied);
  EXPECT_EQ(v.Erase({"RO.TXT"}), dos::kAccessDenied);
  // The empty path is the root directory, which names no file to open.
  EXPECT_EQ(v.Open({}, false, a), dos::kPathNotFound);
  ASSERT_EQ(v.MakeDir({"DIR"}), 0);
  EXPECT_EQ(v.Open({"DIR"}, false, a), dos::kAccessDenied);
  EXPECT_EQ(v.Erase({"DIR"}), dos::kAccessDenied);
  // A name with a wildcard in it can name no entry, and the answer is the code for a bad path, not
  // the one for a refused access.
  EXPECT_EQ(v.Create({"BAD?NAME"}, dos::kArchive, a), dos::kPathNotFound);

  ASSERT_EQ(v.Create({"SHARED.TXT"}, dos::kArchive, a), 0);
  ASSERT_EQ(v.Open({"SHARED.TXT"}, false, b), 0);
  std::uint32_t n = 0;
  ASSERT_EQ(a->Write("hello", 5, n), 0);
  // The new size shows through b before a is closed, so the size must be kept for the file and not
  // for each handle.
  EXPECT_EQ(b->Size(), 5u);
  char buf[8] = {};
  ASSERT_EQ(b->Read(buf, sizeof buf, n), 0);
  EXPECT_EQ(std::string(buf, n), "hello");
  // b was opened for reading only, and the writer beside it lends it no right to write.
  EXPECT_EQ(b->Write("x", 1, n), dos::kAccessDenied);
  EXPECT_EQ(v.Erase({"SHARED.TXT"}), dos::kAccessDenied);
  // Moved while open: the close still finds its entry.
  EXPECT_EQ(v.Rename({"SHARED.TXT"}, {"DIR", "MOVED.TXT"}), 0);
  ASSERT_EQ(a->Seek(8), 0);
  // Position 8 lies 3 bytes past the end at 5. The gap is filled with zeros and the file becomes 9
  // bytes long.
  ASSERT_EQ(a->Write("!", 1, n), 0);
  EXPECT_EQ(a->Close(), 0);
  EXPECT_EQ(b->Close(), 0);
  EXPECT_EQ(a->Write("x", 1, n), dos::kFileNotOpen);
  ExpectClean(img);
  // The length is given because a string made from the literal alone would stop at the first zero
  // byte.
  EXPECT_TRUE(SameBytes(Mcopy(img, "DIR/MOVED.TXT"), std::string("hello\0\0\0!", 9)));
}

// --- Bad media ---------------------------------------------------------------------------

void PutFat(std::string& img, int cluster, int value, int copies = 2) {
  // The places are read from the image being spoiled, so its boot sector must still parse.
  dos::fat12::Geometry g = GeometryOf(img);
  for (int k = 0; k < copies; ++k) {
    // The copies lie one behind the other, each sectorsPerFat sectors long. Both are changed by
    // default, so that the case tested is the bad value and not a difference between the copies.
    std::size_t off = static_cast<std::size_t>(g.fatOffset) +
                      static_cast<std::size_t>(k) * g.sectorsPerFat * layout::kSector;
    layout::SetFatEntry(&img[off], static_cast<std::uint16_t>(cluster),
                        static_cast<std::uint16_t>(value));
  }
}

// Changes only start cluster and size of the root entry at index, counted in 32-byte steps from 0,
// and leaves its name and attributes. On the sound image, index 1 is TWO.DAT.
void PutEntry(std::string& img, int index, int start, std::uint32_t size) {
  std::size_t off = static_cast<std::size_t>(GeometryOf(img).rootOffset) +
                    static_cast<std::size_t>(index) * layout::kEntryBytes;
  layout::Put(&img[off], layout::entry::kStart, static_cast<std::uint32_t>(start));
  layout::Put(&img[off], layout::entry::kSize, size);
}

// An entry left behind an end marker (first byte 0), as a tool that zeroed
// the end of a directory without clearing what followed leaves it.
void PutStale(std::string& img, int index, const char* name11, int start, std::uint32_t size) {
  std::size_t off = static_cast<std::size_t>(GeometryOf(img).rootOffset) +
                    static_cast<std::size_t>(index) * layout::kEntryBytes;
  // name11 must be 11 characters, the name padded to 8 and the extension to 3 with blanks, without
  // a dot.
  std::memcpy(&img[off], name11, layout::entry::kName.width);
  layout::Put(&img[off], layout::entry::kAttr, dos::kArchive);
  PutEntry(img, index, start, size);
}

// Every case spoils a copy of the same sound image and gives it to a new Volume. A refused image
// must answer all operations with the same code and stay unchanged byte for byte, while some sound
// ones are written onto to see that old entries do no harm.
TEST_F(Fat12Test, BadImagesGiveDeviceErrorsAndAreNeverWritten) {
  // A sound image with two files (clusters 2-3 and 4) to spoil.
  std::string good = Image("good.img");
  {
    Volume v(good);
    WriteFile(v, {"ONE.DAT"}, Bytes(1000, 1));
    WriteFile(v, {"TWO.DAT"}, Bytes(100, 2));
  }
  const std::string base = ReadHostFile(good);
  std::string mkfs = tmp / "mkfs.img";
  ASSERT_EQ(testsupport::Sh("mkfs.fat -C " + Q(mkfs) + " 1440 >/dev/null"), 0);
  const std::string fresh = ReadHostFile(mkfs);
  struct Case {
    const char* what;
    std::function<void(std::string&)> spoil;
    // 0 for an image that is taken, or 162, which is the value of kDeviceGeneralFailure.
    int code;
    bool deliver = false;  // sound, and files are written onto it
  };
  // The numbers rest on ONE.DAT holding clusters 2 and 3 and TWO.DAT cluster 4. Setting cluster 3
  // to 2 makes the chain run 2, 3, 2 and so on. A size of 600 is more than the one cluster of 512
  // bytes TWO.DAT has, and cluster 2900 lies behind the last one, 2848.
  const std::vector<Case> cases = {
      {"sound", [](std::string&) {}, 0},
      {"unused sectors at the end", [](std::string& s) { s += std::string(1024, '\0'); }, 0},
      {"no whole sectors", [](std::string& s) { s += std::string(100, '\0'); }, 162},
      {"truncated", [](std::string& s) { s.resize(s.size() - layout::kSector); }, 162},
      {"empty file", [](std::string& s) { s.clear(); }, 162},
      {"size of no format", [](std::string& s) { s.resize(1000000); }, 162},
      {"garbage boot sector",
       [](std::string& s) { s.replace(0, layout::kSector, Bytes(layout::kSector, 7)); }, 162},
      {"no jump", [](std::string& s) { layout::Put(s.data(), boot::kJump, 0); }, 162},
      {"sector size 1024",
       [](std::string& s) { layout::Put(s.data(), boot::kBytesPerSector, 1024); }, 162},
      {"no FAT", [](std::string& s) { layout::Put(s.data(), boot::kFatCount, 0); }, 162},
      {"cluster size 3", [](std::string& s) { layout::Put(s.data(), boot::kSectorsPerCluster, 3); },
       162},
      {"FAT too small", [](std::string& s) { layout::Put(s.data(), boot::kSectorsPerFat, 1); },
       162},
      {"FAT loop", [](std::string& s) { PutFat(s, 3, 2); }, 162},
      {"FAT points at itself", [](std::string& s) { PutFat(s, 4, 4); }, 162},
      {"chain out of range", [](std::string& s) { PutFat(s, 3, 3000); }, 162},
      {"chain into a free cluster", [](std::string& s) { PutFat(s, 2, 100); }, 162},
      {"chain into a bad cluster", [](std::string& s) { PutFat(s, 2, 0xFF7); }, 162},
      {"entry starts past the end", [](std::string& s) { PutEntry(s, 1, 2900, 100); }, 162},
      {"entry larger than its chain", [](std::string& s) { PutEntry(s, 1, 4, 600); }, 162},
      {"size without a chain", [](std::string& s) { PutEntry(s, 1, 0, 10); }, 162},
      {"two entries on one chain", [](std::string& s) { PutEntry(s, 1, 2, 100); }, 162},
      // Behind the end marker, on free clusters: never taken for live again.
      {"an entry past the end marker",
       [](std::string& s) { PutStale(s, 3, "EXIST4  DAT", 5, 100); }, 0, true},
      {"mkfs.fat's image with an entry after an empty first one",
       [&](std::string& s) {
         // Puts the empty image from mkfs.fat in place of the sound one. Its first entry stays 0
         // and ends the directory at once, so the entry put at index 1 lies behind the end.
         s = fresh;
         PutStale(s, 1, "EXIST   DAT", 2, 100);
       },
       0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string img = tmp / "bad.img";
    // A fresh copy each time, so the damage of one case does not reach the next.
    std::string bytes = base;
    c.spoil(bytes);
    WriteHostFile(img, bytes);
    Volume v(img);
    EXPECT_EQ(v.Ready(), c.code);
    std::vector<Entry> list;
    Entry e;
    std::unique_ptr<Handle> f;
    EXPECT_EQ(v.List({}, list), c.code);
    // ONE.DAT is not on every image that is written onto, as one of them starts out empty. Those
    // cases check the files that were listed instead.
    if (!c.deliver) {
      EXPECT_EQ(v.Stat({"ONE.DAT"}, e), c.code);
    } else {
      std::map<std::string, std::string> old;
      for (const Entry& x : list) old[x.name] = ReadFile(v, {x.name});
      // On the first of these images the new files take entry 2, the end marker, and go on from
      // there. If entry 3 came to life again, its cluster 5 would belong to two files, which
      // fsck.fat reports as shared.
      for (int i = 0; i < 3; ++i) WriteFile(v, {Numbered("F0", i) + ".DAT"}, Bytes(3000, 10 + i));
      ShellRun fsck = ShOutput("fsck.fat -n " + Q(img));
      EXPECT_EQ(fsck.out.find("share clusters"), std::string::npos) << fsck.out;
      Volume again(img);
      ASSERT_EQ(again.Ready(), 0);
      for (auto& [name, data] : old) EXPECT_TRUE(SameBytes(ReadFile(again, {name}), data)) << name;
      for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(SameBytes(ReadFile(again, {Numbered("F0", i) + ".DAT"}), Bytes(3000, 10 + i)));
      EXPECT_EQ(again.List({}, list), 0);
      // Exactly three more than before: a stale entry taken for live would add one, and a lost
      // file would take one away.
      EXPECT_EQ(list.size(), old.size() + 3);
    }
    if (c.code != 0) {
      EXPECT_EQ(v.Create({"NEW.DAT"}, dos::kArchive, f), c.code);
      EXPECT_EQ(v.Erase({"ONE.DAT"}), c.code);
      EXPECT_EQ(v.Rename({"ONE.DAT"}, {"X"}), c.code);
      EXPECT_EQ(v.SetAttr({"ONE.DAT"}, 0), c.code);
      EXPECT_EQ(v.FreeBytes(), -1);
      // Compared after all the refused operations, so that a write made by any of them would show.
      EXPECT_EQ(ReadHostFile(img), bytes);
    }
  }
  // Not there at all is no diskette; a directory there is a bad one.
  Volume missing(tmp / "missing.img");
  EXPECT_EQ(missing.Ready(), dos::kDeviceNotReady);
  mkdir((tmp / "dir.img").c_str(), 0755);
  Volume dir(tmp / "dir.img");
  EXPECT_EQ(dir.Ready(), dos::kDeviceGeneralFailure);
}

// The host's side of a refused medium, in the host's words.
TEST_F(Fat12Test, ARefusedMediumNotesItsHostCause) {
  std::string good = Image("cause.img");
  {
    Volume v(good);
    WriteFile(v, {"ONE.DAT"}, Bytes(1000, 1));
    WriteFile(v, {"TWO.DAT"}, Bytes(100, 2));
  }
  const std::string base = ReadHostFile(good);
  // The same kinds of damage as in the test above, now paired with the exact words of the cause.
  // 1474048 is the full 1474560 less one sector of 512 bytes.
  const std::vector<std::pair<std::function<void(std::string&)>, std::string>> cases = {
      {[](std::string& s) { s.resize(1000000); },
       "1000000 bytes is no diskette size: its boot sector declares 1474560"},
      {[](std::string& s) { s.resize(s.size() - layout::kSector); },
       "1474048 bytes is no diskette size: its boot sector declares 1474560"},
      {[](std::string& s) { layout::Put(s.data(), boot::kBytesPerSector, 1024); },
       "the boot sector does not parse: 1024 bytes per sector"},
      {[](std::string& s) { PutFat(s, 3, 2); }, "the cluster chain of ONE.DAT loops"},
      {[](std::string& s) { PutEntry(s, 1, 2, 100); },
       "the cluster chain of TWO.DAT shares cluster 2"},
  };
  for (const auto& [spoil, reason] : cases) {
    SCOPED_TRACE(reason);
    std::string img = tmp / "bad.img";
    std::string bytes = base;
    spoil(bytes);
    WriteHostFile(img, bytes);
    // Makes sure that the cause read below comes from this volume and not from the round before.
    dos::ClearHostCause();
    Volume v(img);
    EXPECT_EQ(v.Ready(), dos::kDeviceGeneralFailure);
    ASSERT_NE(dos::LastHostCause(), nullptr);
    EXPECT_EQ(dos::LastHostCause()->reason, reason);
    // The cause names the host's file, so that a user with several images can tell which one was
    // refused.
    EXPECT_EQ(dos::LastHostCause()->hostPath, img);
  }
  Volume missing(tmp / "missing.img");
  EXPECT_EQ(missing.Ready(), dos::kDeviceNotReady);
  ASSERT_NE(dos::LastHostCause(), nullptr);
  EXPECT_EQ(dos::LastHostCause()->reason, std::strerror(ENOENT));
  // Only the host file's mode changes. The refusal must therefore come from looking at the file,
  // as the volume is told nothing.
  chmod(good.c_str(), 0444);
  Volume ro(good);
  EXPECT_EQ(ro.Erase({"ONE.DAT"}), dos::kDeviceWriteProtected);
  ASSERT_NE(dos::LastHostCause(), nullptr);
  EXPECT_EQ(dos::LastHostCause()->reason, "its owner may not write it");
}

TEST_F(Fat12Test, ImageWithoutWritePermissionIsWriteProtected) {
  std::string img = Image("ro.img");
  {
    Volume v(img);
    WriteFile(v, {"IN.TXT"}, "inside");
  }
  chmod(img.c_str(), 0444);
  std::string before = ReadHostFile(img);
  // Opened after the permission was taken away. Reading must still work on a write-protected
  // diskette.
  Volume v(img);
  EXPECT_TRUE(v.WriteProtected());
  EXPECT_TRUE(SameBytes(ReadFile(v, {"IN.TXT"}), "inside"));
  std::unique_ptr<Handle> f;
  std::uint32_t n = 0;
  EXPECT_EQ(v.Create({"NEW.TXT"}, dos::kArchive, f), dos::kDeviceWriteProtected);
  EXPECT_EQ(v.Erase({"IN.TXT"}), dos::kDeviceWriteProtected);
  EXPECT_EQ(v.Rename({"IN.TXT"}, {"OUT.TXT"}), dos::kDeviceWriteProtected);
  EXPECT_EQ(v.SetAttr({"IN.TXT"}, 0), dos::kDeviceWriteProtected);
  EXPECT_EQ(v.MakeDir({"D"}), dos::kDeviceWriteProtected);
  // Opened for writing as DOS allows; the write is what fails.
  ASSERT_EQ(v.Open({"IN.TXT"}, true, f), 0);
  EXPECT_EQ(f->Write("x", 1, n), dos::kDeviceWriteProtected);
  // The refused write left nothing to bring to the image, so the close has nothing that could
  // fail.
  EXPECT_EQ(f->Close(), 0);
  EXPECT_EQ(ReadHostFile(img), before);
  // Write permission back: the next operation sees a writable diskette.
  chmod(img.c_str(), 0644);
  // The same Volume object as before: it has to look at the file again and not keep its first
  // judgement.
  EXPECT_FALSE(v.WriteProtected());
  EXPECT_EQ(v.Erase({"IN.TXT"}), 0);
}

// --- Diskette change -------------------------------------------------------------------

TEST_F(Fat12Test, ChangedImageIsTakenAfreshAndNothingOldIsCarriedOver) {
  std::string img = Image("a.img");
  std::string other = Image("other.img");
  {
    Volume o(other);
    WriteFile(o, {"SECOND.TXT"}, "second diskette");
  }
  // Kept to prove later that nothing of the first diskette was written onto this one.
  const std::string otherBytes = ReadHostFile(other);
  Volume v(img);
  WriteFile(v, {"FIRST.TXT"}, "first diskette");
  std::unique_ptr<Handle> reader, writer;
  ASSERT_EQ(v.Open({"FIRST.TXT"}, false, reader), 0);
  // Left open with data written, so that the change meets a file whose close still has something
  // to do.
  ASSERT_EQ(v.Create({"HALF.TXT"}, dos::kArchive, writer), 0);
  std::uint32_t n = 0;
  ASSERT_EQ(writer->Write("half", 4, n), 0);

  // Changed by moving another image into place (as the swap does).
  ASSERT_EQ(rename(img.c_str(), (tmp / "shelf.img").c_str()), 0);
  // A hard link: img and other.img are now one file. Whatever the volume wrote through img would
  // show in other.img, which is compared below.
  ASSERT_EQ(link(other.c_str(), img.c_str()), 0);
  std::vector<Entry> list;
  // The first call after the change takes the new diskette and succeeds. From then on the handles
  // of the old one are worthless.
  ASSERT_EQ(v.List({}, list), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "SECOND.TXT");
  char buf[32];
  EXPECT_EQ(reader->Read(buf, sizeof buf, n), dos::kDeviceGeneralFailure);
  EXPECT_EQ(writer->Write("more", 4, n), dos::kDeviceGeneralFailure);
  EXPECT_EQ(writer->Close(), dos::kDeviceGeneralFailure);
  // A reader has nothing to write back and closes without error, whereas the writer's close has to
  // report that its file is incomplete.
  EXPECT_EQ(reader->Close(), 0);
  EXPECT_EQ(ReadHostFile(other), otherBytes);
  // What the first diskette took before the change is on it, as far as it was written.
  ExpectClean(tmp / "shelf.img");
  EXPECT_TRUE(SameBytes(Mcopy(tmp / "shelf.img", "FIRST.TXT"), "first diskette"));

  // Changed by copying another image over it, in the same tick of the clock
  // and with the same size: the boot sector tells.
  WriteFile(v, {"THIRD.TXT"}, "third");
  std::string fresh = Image("fresh.img");
  // Writes into the same host file, so that the file itself stays the one the volume knows and
  // only its content tells of the change.
  WriteHostFile(img, ReadHostFile(fresh));
  ASSERT_EQ(v.List({}, list), 0);
  EXPECT_TRUE(list.empty());
  WriteFile(v, {"FOURTH.TXT"}, "fourth");
  ExpectClean(img);
  // Only FOURTH.TXT: neither SECOND.TXT nor THIRD.TXT may return from what the volume knew of the
  // diskette before.
  EXPECT_EQ(Mdir(img).size(), 1u);

  // Taken out: not ready, and back again.
  ASSERT_EQ(rename(img.c_str(), (tmp / "out.img").c_str()), 0);
  EXPECT_EQ(v.List({}, list), dos::kDeviceNotReady);
  EXPECT_EQ(v.FreeBytes(), -1);
  ASSERT_EQ(rename((tmp / "out.img").c_str(), img.c_str()), 0);
  // The volume recovers by itself when the image is back, without being made anew.
  EXPECT_TRUE(SameBytes(ReadFile(v, {"FOURTH.TXT"}), "fourth"));
}

TEST_F(Fat12Test, WriterHoldsAnAdvisoryLockOnTheImage) {
  std::string img = Image("lock.img");
  Volume v(img), second(img);
  // flock belongs to the open file description, so a descriptor opened here collides with the
  // engine's as another program's would, even within one process. LOCK_NB makes it answer at once
  // instead of waiting, and the close gives back the lock that the probe itself may have got.
  auto lockedByOthers = [&] {
    int fd = open(img.c_str(), O_RDONLY);
    bool busy = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return busy;
  };
  EXPECT_FALSE(lockedByOthers());
  std::unique_ptr<Handle> f, g;
  ASSERT_EQ(v.Create({"BUSY.TXT"}, dos::kArchive, f), 0);
  EXPECT_TRUE(lockedByOthers());
  // The second volume is refused with a DOS code and does not wait for the first to finish.
  EXPECT_EQ(second.Create({"OTHER.TXT"}, dos::kArchive, g), dos::kAccessDenied);
  ASSERT_EQ(f->Close(), 0);
  // The close of the only file being written releases the lock, and that lets the second volume in
  // below.
  EXPECT_FALSE(lockedByOthers());
  ASSERT_EQ(second.Create({"OTHER.TXT"}, dos::kArchive, g), 0);
  ASSERT_EQ(g->Close(), 0);
  // The first volume sees what the second wrote.
  Entry e;
  EXPECT_EQ(v.Stat({"OTHER.TXT"}, e), 0);
  // A reader takes no lock.
  ASSERT_EQ(v.Open({"BUSY.TXT"}, true, f), 0);
  EXPECT_FALSE(lockedByOthers());
  ExpectClean(img);
}

// mtools takes no lock: written by it while a file is being written, the
// image is noticed changed before the engine writes a FAT or directory
// sector over what mtools wrote, and the file fails as on a changed diskette.
TEST_F(Fat12Test, AnOutsideWriteIsNoticedAndNothingIsWrittenOverIt) {
  WriteHostFile(tmp / "m.dat", Bytes(5000, 2));
  struct Moment {
    const char* what;
    std::size_t before;  // bytes written before mtools writes
    int rc;              // of the write after it, or of the close
  };
  // In the last case all 6000 bytes are already written, so the close is the first call that can
  // notice the change.
  for (const Moment& m :
       {Moment{"between the create and the first write", 0, 162},
        Moment{"between two writes", 2048, 162}, Moment{"before the close", 6000, 162}}) {
    SCOPED_TRACE(m.what);
    std::string img = tmp / "outside.img";
    // FormatImage refuses a file that exists, and each round uses the same name.
    unlink(img.c_str());
    ASSERT_EQ(dos::fat12::FormatImage(img, *dos::fat12::FindFormat(1440)), 0);
    Volume v(img);
    WriteFile(v, {"OLD.DAT"}, Bytes(3000, 1));
    std::unique_ptr<Handle> f;
    ASSERT_EQ(v.Create({"NEW.DAT"}, dos::kArchive, f), 0);
    const std::string data = Bytes(6000, 3);
    std::uint32_t w = 0;
    if (m.before > 0) {
      ASSERT_EQ(f->Write(data.data(), static_cast<std::uint32_t>(m.before), w), 0);
    }
    ASSERT_EQ(testsupport::Sh("mcopy -i " + Q(img) + " " + Q(tmp / "m.dat") + " ::M.DAT"), 0);
    // Taken after mcopy has finished. From here on the failing file may change no byte of the
    // image, neither in the FAT nor in its data.
    const std::string after = ReadHostFile(img);
    if (m.before < data.size()) {
      EXPECT_EQ(
          f->Write(data.data() + m.before, static_cast<std::uint32_t>(data.size() - m.before), w),
          m.rc);
      // After the failed write the close fails as well, so a program that looks only at the close
      // still learns of the loss.
      EXPECT_EQ(f->Close(), dos::kDeviceGeneralFailure);
    } else {
      EXPECT_EQ(f->Close(), m.rc);
    }
    EXPECT_TRUE(SameBytes(ReadHostFile(img), after));
    ExpectClean(img);
    EXPECT_TRUE(SameBytes(Mcopy(img, "M.DAT"), Bytes(5000, 2)));
    // Taken afresh: what mtools wrote is seen, and the next file goes beside it.
    WriteFile(v, {"NEXT.DAT"}, data);
    ExpectClean(img);
    EXPECT_TRUE(SameBytes(Mcopy(img, "M.DAT"), Bytes(5000, 2)));
    EXPECT_TRUE(SameBytes(Mcopy(img, "NEXT.DAT"), data));
    EXPECT_TRUE(SameBytes(Mcopy(img, "OLD.DAT"), Bytes(3000, 1)));
  }
}

// Deliveries with mtools writing files in between the engine's calls, at
// moments that vary from round to round: after each, fsck.fat finds no
// cross-link, every file mtools wrote reads back, and so does every file the
// engine closed without an error.
TEST_F(Fat12Test, MtoolsWritingDuringDeliveriesLosesNothingToTheEngine) {
  // A fixed start value makes the sequence the same on every run, so that a failing round can be
  // repeated.
  std::uint32_t x = 12345;
  auto next = [&](std::uint32_t n) {
    x = x * 1103515245u + 12345u;
    // The low bits of such a generator repeat after a few steps, so the lowest 8 are dropped
    // before the remainder is taken.
    return (x >> 8) % n;
  };
  for (int round = 0; round < 15; ++round) {
    SCOPED_TRACE(round);
    std::string img = tmp / "rounds.img";
    unlink(img.c_str());
    ASSERT_EQ(dos::fat12::FormatImage(img, *dos::fat12::FindFormat(round % 2 ? 720 : 1440)), 0);
    std::map<std::string, std::string> theirs, ours;
    auto outside = [&] {
      // mtools writes at about one call in six and at most three files a round. Together with six
      // files of up to 12000 bytes that stays under 100000 bytes, so the diskette never fills up
      // and no file is lost for want of space.
      if (next(6) != 0 || theirs.size() >= 3) return;
      std::string name = Numbered("M", static_cast<long>(theirs.size())) + ".OUT";
      std::string data = Bytes(500 + next(6000), static_cast<unsigned>(round * 10 + theirs.size()));
      WriteHostFile(tmp / "m.out", data);
      ASSERT_EQ(testsupport::Sh("mcopy -i " + Q(img) + " " + Q(tmp / "m.out") + " ::" + name), 0);
      theirs[name] = data;
    };
    Volume v(img);
    for (int i = 0; i < 6; ++i) {
      std::string name = Numbered("D", i) + ".DAT";
      std::string data = Bytes(1 + next(12000), static_cast<unsigned>(round * 10 + i));
      outside();
      std::unique_ptr<Handle> f;
      // A create may fail after an outside write. The file then counts as not delivered, and the
      // round goes on.
      if (v.Create({name}, dos::kArchive, f) != 0) continue;
      bool ok = true;
      for (std::size_t at = 0; at < data.size(); at += 2048) {
        outside();
        std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(2048, data.size() - at)),
                      w = 0;
        // ok stands last so that the write is made even after an earlier one has failed, as by a
        // program that does not look. A short count also means not delivered.
        ok = f->Write(data.data() + at, n, w) == 0 && w == n && ok;
      }
      outside();
      // The close comes first in the expression, so it runs whatever happened before and the
      // handle does not stay open.
      ok = f->Close() == 0 && ok;
      // Only a file whose every call succeeded is promised to be there. For the others the test
      // demands no content.
      if (ok) ours[name] = data;
    }
    ShellRun fsck = ShOutput("fsck.fat -n " + Q(img));
    EXPECT_EQ(fsck.out.find("share clusters"), std::string::npos) << fsck.out;
    ExpectAtWorstLostClusters(img);
    // A new Volume, so that the files are read from the image and not through the state of the one
    // that wrote them.
    Volume after(img);
    ASSERT_EQ(after.Ready(), 0);
    for (auto* files : {&theirs, &ours}) {
      for (auto& [name, data] : *files) {
        EXPECT_TRUE(SameBytes(ReadFile(after, {name}), data)) << name;
      }
    }
  }
}

// A writer killed at any moment leaves at worst lost clusters: never an
// entry on free clusters, a short chain or clusters in two files.
TEST_F(Fat12Test, KillDuringWritesLeavesAtWorstLostClusters) {
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    std::string img = tmp / (Numbered("kill", round) + ".img");
    ASSERT_EQ(dos::fat12::FormatImage(img, *dos::fat12::FindFormat(1440)), 0);
    {
      // Done and closed before the fork, so that parent and child share no open volume.
      Volume v(img);
      for (int i = 0; i < 20; ++i) WriteFile(v, {Numbered("OLD", i)}, Bytes(3000, i));
    }
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Killed at any moment: what the writer's calls return does not matter.
      Volume v(img);
      // Has no end of its own: the child leaves only by the signal and so never runs on into the
      // test framework's code.
      for (int i = 0;; ++i) {
        // After 120 files the names come round again, so the kill can also fall into the rewriting
        // of an existing file.
        std::string name = Numbered("F", i % 120);
        std::unique_ptr<Handle> f;
        if (v.Create({name}, dos::kArchive, f) != 0) continue;
        std::string data = Bytes(1000 + (i * 37) % 6000, i);
        // Pieces of one sector, here also one cluster, make many small steps between which the
        // kill can fall.
        for (std::size_t at = 0; at < data.size(); at += 512) {
          std::uint32_t w = 0;
          (void)f->Write(data.data() + at,
                         static_cast<std::uint32_t>(std::min<std::size_t>(512, data.size() - at)),
                         w);
        }
        (void)f->Close();
        if (i % 7 == 0) (void)v.Erase({Numbered("OLD", i % 20)});
        // Renames and erases run among the writes, so that a kill can meet changes of the
        // directory as well.
        if (i % 11 == 0) (void)v.Rename({name}, {Numbered("R", i)});
      }
    }
    // From 2 ms in round 0 to 35 ms in round 11, so that the rounds stop the writer at different
    // stages.
    usleep(static_cast<useconds_t>(2000 + round * 3000));
    kill(pid, SIGKILL);
    int st = 0;
    // The image may be judged only when the child is really gone, as kill does not wait for it.
    waitpid(pid, &st, 0);
    ExpectAtWorstLostClusters(img);
    // And the engine takes the image as sound.
    Volume v(img);
    // Lost clusters and a second FAT copy that lags behind must not make the engine refuse the
    // diskette.
    EXPECT_EQ(v.Ready(), 0);
  }
}

}  // namespace
