// Text files, untyped files, names, attributes, search and free bytes on real
// host directories.

#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include "dos/exec.h"
#include "dos/files.h"
#include "dos/program.h"
#include "support/files_fixture.h"

namespace {

using filetest::HostExists;
using filetest::ReadHostFile;
using filetest::WriteHostFile;

// Each test lays out files with plain host calls, works on them through the dos layer, and checks
// both the DOS result code and what the host then holds: bytes, mode bits or times. A handle is
// assigned, opened, used and closed in that order, and several tests leave a step out to see which
// code comes back. The Try calls return their code, while a plain call such as Reset throws a
// RuntimeError. Tests that need other drives load a new drive map first and then use drive letters
// as usual.
class FilesTest : public filetest::DriveTest {};

// Reads a fixed number of lines instead of stopping at Eof, so a caller can ask for one more than
// the file has. That extra read must still return 0 and give an empty string, and Eof must hold
// afterwards.
std::vector<std::string> ReadAll(const std::string& name, int lines) {
  dos::TextFile t;
  t.Assign(name);
  EXPECT_EQ(t.TryReset(), 0);
  std::vector<std::string> out;
  for (int i = 0; i < lines; ++i) {
    dos::String s;
    EXPECT_EQ(t.TryReadLn(s), 0);
    out.push_back(s.str());
  }
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.TryClose(), 0);
  return out;
}

TEST_F(FilesTest, ReadsLinesWithEveryLineEnd) {
  // 300 characters, with E as the 255th and F as the 256th. A line is cut after 255 characters, so
  // the result must end in E; the F and the rest of the line are dropped, and the next read gives
  // "next".
  std::string longLine(300, 'x');
  longLine[254] = 'E';
  longLine[255] = 'F';
  // CR LF, a lone LF and a lone CR each end one line, so "\r\r" after text leaves one empty line,
  // and "\n\r\n" is a line end followed by one empty line. The literal with Ctrl-Z is split
  // because the "e" after \x1A would otherwise be read as another hex digit.
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;  // then one more read past the end: ""
  } cases[] = {
      {"eins\r\nzwei\r\n", {"eins", "zwei", ""}},
      {"eins\nzwei", {"eins", "zwei", ""}},
      {"eins\rzwei\r\r", {"eins", "zwei", "", ""}},
      {"eins\n\r\nzwei", {"eins", "", "zwei", ""}},
      {"eins\r\nzw\x1A"
       "ei\r\n",
       {"eins", "zw", "", ""}},  // Ctrl-Z ends the file
      {"\x1A", {"", ""}},
      {"", {"", ""}},
      {longLine + "\r\nnext", {longLine.substr(0, 255), "next", ""}},
      {"\x84\x94\x81\xE1\r\n", {"\x84\x94\x81\xE1", ""}},
  };
  for (const Case& c : cases) {
    WriteHostFile(C("T.TXT"), c.bytes);
    // The size of the list already counts the read past the end, so it serves as the number of
    // reads.
    std::vector<std::string> got = ReadAll("T.TXT", static_cast<int>(c.lines.size()));
    EXPECT_EQ(got, c.lines) << c.bytes;
  }
}

TEST_F(FilesTest, EofSeesCtrlZAndTheEnd) {
  WriteHostFile(C("T.TXT"), "a\r\n\x1A");
  dos::TextFile t;
  t.Assign("T.TXT");
  ASSERT_EQ(t.TryReset(), 0);
  EXPECT_FALSE(t.Eof());
  EXPECT_EQ(t.ReadLn().str(), "a");
  // One byte, the Ctrl-Z, is still unread here, yet the file counts as ended.
  EXPECT_TRUE(t.Eof());
}

TEST_F(FilesTest, WritesCrLfAndAppendsBeforeCtrlZ) {
  dos::TextFile t;
  t.Assign("OUT.TXT");
  t.Rewrite();
  t.Write("a");
  t.WriteLn("b");
  // Without an argument only the CR LF is written, which gives the empty second line.
  t.WriteLn();
  t.Close();
  EXPECT_EQ(ReadHostFile(C("OUT.TXT")), "ab\r\n\r\n");
  t.Rewrite();  // replaces
  t.WriteLn("neu");
  t.Close();
  EXPECT_EQ(ReadHostFile(C("OUT.TXT")), "neu\r\n");

  // Both trailing Ctrl-Z bytes must go. Text added behind one of them would never be seen by a
  // reader that stops at Ctrl-Z.
  WriteHostFile(C("OUT.TXT"), "alt\r\n\x1A\x1A");
  t.Append();
  t.WriteLn("dazu");
  t.Close();
  EXPECT_EQ(ReadHostFile(C("OUT.TXT")), "alt\r\ndazu\r\n");
}

TEST_F(FilesTest, TextFileErrors) {
  dos::TextFile t;
  t.Assign("NOPE.TXT");
  dos::String s;
  // The name is assigned but nothing has been opened, so each call reports that before it looks
  // for the file.
  EXPECT_EQ(t.TryReadLn(s), dos::kFileNotOpen);
  EXPECT_EQ(t.TryWrite("x"), dos::kFileNotOpen);
  EXPECT_EQ(t.TryClose(), dos::kFileNotOpen);
  EXPECT_EQ(t.TryReset(), dos::kFileNotFound);
  EXPECT_EQ(t.TryAppend(), dos::kFileNotFound);
  // A missing directory has its own code, apart from the one for a missing file, even when the
  // file is to be created.
  t.Assign("\\NOPE\\X.TXT");
  EXPECT_EQ(t.TryRewrite(), dos::kPathNotFound);

  WriteHostFile(C("IN.TXT"), "x\r\n");
  t.Assign("IN.TXT");
  ASSERT_EQ(t.TryReset(), 0);
  // A text file is open in one direction only: Reset allows reading, Rewrite allows writing, and
  // the wrong call gets a code of its own.
  EXPECT_EQ(t.TryWrite("x"), dos::kFileNotOpenForOutput);
  t.Close();
  ASSERT_EQ(t.TryRewrite(), 0);
  EXPECT_EQ(t.TryReadLn(s), dos::kFileNotOpenForInput);
  t.Close();

  chmod(C("IN.TXT").c_str(), 0444);
  EXPECT_EQ(t.TryRewrite(), dos::kAccessDenied);
  EXPECT_EQ(t.TryAppend(), dos::kAccessDenied);
  // Creating a file needs write permission on the directory, not on a file, so this is a second
  // way to be refused.
  chmod(C().c_str(), 0555);
  t.Assign("NEW.TXT");
  EXPECT_EQ(t.TryRewrite(), dos::kAccessDenied);  // read-only directory
  // The directory must be writable again, or nothing could be created or removed in it afterwards.
  chmod(C().c_str(), 0755);

  // The directory SUB does not exist, hence code 3. The text in the error names the file alone,
  // without drive and directory.
  t.Assign("c:\\sub\\ZORVA.KUN");
  try {
    t.Reset();
    ADD_FAILURE() << "no error";
  } catch (const dos::RuntimeError& e) {
    EXPECT_EQ(e.code, 3);
    EXPECT_EQ(e.where, "open ZORVA.KUN");
  }
}

TEST_F(FilesTest, FullDiskIsAWriteError) {
  if (!HostExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // A drive on /dev: a link to /dev/full would lead outside the drive.
  Load("E: /dev\n");
  // The device opens normally and refuses each write with "no space left", which stands in for a
  // full disk.
  dos::File f;
  f.Assign("E:\\FULL");
  ASSERT_EQ(f.TryReset(), 0);
  // Large enough that the write cannot just wait in the buffer, so the failure shows in this very
  // call, with a short count.
  std::string big(100000, 'x');
  int written = -1;
  EXPECT_EQ(f.TryBlockWrite(big.data(), static_cast<int>(big.size()), written),
            dos::kDiskWriteError);
  EXPECT_LT(written, static_cast<int>(big.size()));
  (void)f.TryClose();  // the failure was seen above
  // A small block waits in the buffer; its failure shows at the next call
  // that sends it, and again at the close, so it cannot go unseen.
  ASSERT_EQ(f.TryReset(), 0);
  ASSERT_EQ(f.TryBlockWrite(big.data(), 2048, written), 0);
  EXPECT_EQ(f.TrySetFTime(dos::PackTime({1990, 1, 1, 0, 0, 0})), dos::kDiskWriteError);
  EXPECT_EQ(f.TryBlockWrite(big.data(), 2048, written), dos::kDiskWriteError);
  EXPECT_EQ(f.TryClose(), dos::kDiskWriteError);
  dos::TextFile t;
  t.Assign("E:\\FULL");
  ASSERT_EQ(t.TryRewrite(), 0);
  ASSERT_EQ(t.TryWriteLn("x"), 0);  // buffered
  // The close is the first call to send the line to the host, so it is the last chance to report
  // that it was lost.
  EXPECT_EQ(t.TryClose(), dos::kDiskWriteError);
}

TEST_F(FilesTest, UntypedFileBlocksSizeAndTime) {
  dos::File f;
  f.Assign("DATA.BIN");
  ASSERT_EQ(f.TryRewrite(), 0);
  std::string bytes(5000, '\0');
  // The value wraps at 256, and as 7 is odd every byte value occurs, among them CR, LF and Ctrl-Z.
  // An untyped file must pass them all through unchanged.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  int n = 0;
  ASSERT_EQ(f.TryBlockWrite(bytes.data(), 5000, n), 0);
  EXPECT_EQ(n, 5000);
  std::int32_t size = 0;
  // Asked before the close, the size must already include the bytes just written, whether or not
  // they have reached the host.
  ASSERT_EQ(f.TryFileSize(size), 0);
  EXPECT_EQ(size, 5000);
  // The packed time holds seconds in steps of two, so 37 is stored as 18 and comes back as 36.
  std::uint32_t stamp = dos::PackTime(dos::DateTime{1994, 3, 17, 14, 25, 37});
  // Set while the file is still open: the close that follows must not replace the stamp with the
  // present time.
  ASSERT_EQ(f.TrySetFTime(stamp), 0);
  ASSERT_EQ(f.TryClose(), 0);
  EXPECT_EQ(ReadHostFile(C("DATA.BIN")), bytes);

  ASSERT_EQ(f.TryReset(), 0);  // read-write
  std::uint32_t got = 0;
  ASSERT_EQ(f.TryGetFTime(got), 0);
  EXPECT_EQ(got, stamp);
  dos::DateTime t = dos::UnpackTime(got);
  EXPECT_EQ(t.sec, 36);  // two-second resolution
  char buf[2048];
  std::string back;
  int r = 0;
  // The reads give 2048, 2048, 904 and then 0 bytes. Reaching the end is no error, so the count of
  // 0 is what ends the loop.
  do {
    ASSERT_EQ(f.TryBlockRead(buf, sizeof buf, r), 0);
    back.append(buf, static_cast<std::size_t>(r));
  } while (r > 0);
  EXPECT_EQ(back, bytes);
  ASSERT_EQ(f.TryClose(), 0);
  EXPECT_EQ(f.TryClose(), dos::kFileNotOpen);
  EXPECT_EQ(f.TryBlockRead(buf, 1, r), dos::kFileNotOpen);

  // The stamp is the host's modification time, in local time.
  struct stat st {};
  ASSERT_EQ(stat(C("DATA.BIN").c_str(), &st), 0);
  struct tm tm {};
  localtime_r(&st.st_mtime, &tm);
  EXPECT_EQ(tm.tm_year + 1900, 1994);
  EXPECT_EQ(tm.tm_hour, 14);
  EXPECT_EQ(tm.tm_sec, 36);

  chmod(C("DATA.BIN").c_str(), 0444);
  EXPECT_EQ(f.TryReset(), dos::kAccessDenied);  // the default mode writes too
  EXPECT_EQ(f.TryResetReadOnly(), 0);
  // An untyped file opened for reading refuses a write with "access denied", not with the code a
  // text file gives.
  EXPECT_EQ(f.TryBlockWrite(buf, 1, r), dos::kAccessDenied);
  (void)f.TryClose();  // the refusal was seen above
  f.Assign("NONE.BIN");
  EXPECT_EQ(f.TryReset(), dos::kFileNotFound);
}

TEST_F(FilesTest, BlocksKeepTheFilePositionAcrossReadAndWrite) {
  WriteHostFile(C("RW.BIN"), "0123456789");
  dos::File f;
  f.Assign("RW.BIN");
  ASSERT_EQ(f.TryReset(), 0);
  char buf[4];
  int n = 0;
  ASSERT_EQ(f.TryBlockRead(buf, 4, n), 0);
  EXPECT_EQ(std::string(buf, 4), "0123");
  ASSERT_EQ(f.TryBlockWrite("ab", 2, n), 0);  // at position 4, not after a read-ahead
  ASSERT_EQ(f.TryBlockRead(buf, 2, n), 0);
  EXPECT_EQ(std::string(buf, 2), "67");
  std::int32_t size = 0;
  ASSERT_EQ(f.TryFileSize(size), 0);
  EXPECT_EQ(size, 10);
  // Four bytes are asked for and two are left, "89": a short count with code 0. The position is
  // then 10, so the next write lengthens the file to 13.
  ASSERT_EQ(f.TryBlockRead(buf, 4, n), 0);
  EXPECT_EQ(n, 2);
  ASSERT_EQ(f.TryBlockWrite("XYZ", 3, n), 0);
  ASSERT_EQ(f.TryFileSize(size), 0);
  EXPECT_EQ(size, 13);
  ASSERT_EQ(f.TryClose(), 0);
  EXPECT_EQ(ReadHostFile(C("RW.BIN")), "0123ab6789XYZ");
}

TEST_F(FilesTest, EraseAndRename) {
  WriteHostFile(C("a.txt"), "a");
  WriteHostFile(C("B.TXT"), "b");
  mkdir(C("SUB").c_str(), 0755);
  EXPECT_EQ(dos::TryRename("A.TXT", "B.TXT"), dos::kAccessDenied);  // target exists
  // Another spelling of the same name finds the file itself as an existing target, so a rename
  // cannot be used to change case.
  EXPECT_EQ(dos::TryRename("A.TXT", "a.txt"), dos::kAccessDenied);  // so does itself
  EXPECT_EQ(dos::TryRename("NONE.TXT", "C.TXT"), dos::kFileNotFound);
  EXPECT_EQ(dos::TryRename("A.TXT", "\\NOPE\\C.TXT"), dos::kPathNotFound);
  EXPECT_EQ(dos::TryRename("A.TXT", "D:\\A.TXT"), dos::kNotSameDevice);
  // The refused renames above must have left the source in place. The new name is created in upper
  // case, however it was typed.
  EXPECT_EQ(dos::TryRename("A.TXT", "sub\\moved.txt"), 0);
  EXPECT_EQ(ReadHostFile(C("SUB/MOVED.TXT")), "a");
  EXPECT_FALSE(HostExists(C("a.txt")));
  EXPECT_EQ(ReadHostFile(C("B.TXT")), "b");

  EXPECT_EQ(dos::TryErase("SUB\\MOVED.TXT"), 0);
  EXPECT_FALSE(HostExists(C("SUB/MOVED.TXT")));
  EXPECT_EQ(dos::TryErase("SUB\\MOVED.TXT"), dos::kFileNotFound);
  EXPECT_EQ(dos::TryErase("SUB"), dos::kAccessDenied);
  // The host would let the file be removed, since that depends on the directory's permissions, so
  // the layer itself has to refuse.
  ASSERT_EQ(dos::TrySetFAttr("B.TXT", dos::kReadOnly), 0);
  EXPECT_EQ(dos::TryErase("B.TXT"), dos::kAccessDenied);  // read-only stays
  EXPECT_TRUE(HostExists(C("B.TXT")));
}

TEST_F(FilesTest, AttributesRoundTrip) {
  WriteHostFile(C("F.TXT"), "f");
  mkdir(C("DIR").c_str(), 0755);
  std::uint8_t a = 0;
  ASSERT_EQ(dos::TryGetFAttr("F.TXT", a), 0);
  EXPECT_EQ(a, dos::kArchive);  // no extended attribute yet
  ASSERT_EQ(dos::TryGetFAttr("DIR", a), 0);
  EXPECT_EQ(a, dos::kDirectory);
  EXPECT_EQ(dos::TryGetFAttr("NONE", a), dos::kFileNotFound);

  char probe[8];
  // Finds out whether this host file system takes user attributes; what the loop below expects
  // depends on it.
  bool xattrs = setxattr(C("DIR").c_str(), "user.probe", "1", 1, 0) == 0 ||
                getxattr(C("DIR").c_str(), "user.probe", probe, sizeof probe) > 0;
  // The order matters at the end: 0x27 leaves the file read-only, and the final 0x20 makes it
  // writable again, which the direct setxattr below needs.
  for (std::uint8_t want : {0x01, 0x20, 0x21, 0x00, 0x02, 0x04, 0x27, 0x20}) {
    int rc = dos::TrySetFAttr("F.TXT", want);
    // Without extended attributes only read-only can vary, as it lives in the host's write
    // permission. The mask 0x26 leaves that bit out and asks for archive set, hidden and system
    // clear: 0x21 passes, 0x01 and 0x27 do not.
    bool storable = xattrs || (want & 0x26) == 0x20;
    if (!storable) {
      EXPECT_EQ(rc, dos::kAccessDenied) << int(want);
      continue;
    }
    ASSERT_EQ(rc, 0) << int(want);
    ASSERT_EQ(dos::TryGetFAttr("f.txt", a), 0);
    EXPECT_EQ(a, want);
    struct stat st {};
    stat(C("F.TXT").c_str(), &st);
    EXPECT_EQ((st.st_mode & S_IWUSR) == 0, (want & 1) != 0);
  }
  EXPECT_EQ(dos::TrySetFAttr("F.TXT", dos::kVolumeId), dos::kAccessDenied);
  EXPECT_EQ(dos::TrySetFAttr("NONE", 0), dos::kFileNotFound);
  // The attribute as Samba writes it is read too.
  if (xattrs) {
    // The value is text, four characters without a closing null; 0x22 is hidden plus archive.
    setxattr(C("F.TXT").c_str(), "user.DOSATTRIB", "0x22", 4, 0);
    ASSERT_EQ(dos::TryGetFAttr("F.TXT", a), 0);
    EXPECT_EQ(a, 0x22);
  }
}

TEST_F(FilesTest, SearchWildcardsAndMask) {
  for (const char* n : {"A.TXT", "AB.TXT", "ABC", "B.DOC", "ZORVA.INI", "X.T"})
    WriteHostFile(C(n), "12345");
  mkdir(C("SUB").c_str(), 0755);
  WriteHostFile(C("HID.TXT"), "");
  WriteHostFile(C("SYS.TXT"), "");
  WriteHostFile(C("RO.TXT"), "");
  ASSERT_EQ(dos::TrySetFAttr("RO.TXT", dos::kReadOnly), 0);
  // If the host cannot store these attributes, both files stay ordinary and turn up in every
  // matching list. The two strings below then hold their names instead of nothing.
  bool xattrs = dos::TrySetFAttr("HID.TXT", dos::kHidden) == 0 &&
                dos::TrySetFAttr("SYS.TXT", dos::kSysFile | dos::kArchive) == 0;
  const auto names = Listing;
  std::string hid = xattrs ? "" : "HID.TXT ";
  std::string sys = xattrs ? "" : "SYS.TXT ";
  EXPECT_EQ(names("*.*", 0x20),
            "A.TXT AB.TXT ABC B.DOC " + hid + "RO.TXT " + sys + "X.T ZORVA.INI ");
  // A read-only file is found whether or not the mask has the read-only bit.
  EXPECT_EQ(names("*.*", 0x21), names("*.*", 0x20));
  EXPECT_EQ(names("*.*", 0), names("*.*", 0x20));  // normal files are always found
  EXPECT_EQ(names("*.TXT", 0x20), "A.TXT AB.TXT " + hid + "RO.TXT " + sys);
  EXPECT_EQ(names("?.TXT", 0x20), "A.TXT ");
  EXPECT_EQ(names("A?.*", 0x20), "A.TXT AB.TXT ");  // "?" also matches nothing at the end
  EXPECT_EQ(names("*", 0x20), "ABC ");              // no extension
  EXPECT_EQ(names("ABC.*", 0x20), "ABC ");
  EXPECT_EQ(names("*.T*", 0x20), "A.TXT AB.TXT " + hid + "RO.TXT " + sys + "X.T ");
  EXPECT_EQ(names("zorva.ini", 0x20), "ZORVA.INI ");
  // The directory bit adds SUB to the ordinary files; it does not limit the search to directories.
  EXPECT_EQ(names("*.*", 0x10),
            "A.TXT AB.TXT ABC B.DOC " + hid + "RO.TXT SUB " + sys + "X.T ZORVA.INI ");
  if (xattrs) {
    // Each bit admits its own kind: 0x02 brings in the hidden file but not the system file, 0x06
    // brings in both.
    EXPECT_EQ(names("*.TXT", 0x02), "A.TXT AB.TXT HID.TXT RO.TXT ");
    EXPECT_EQ(names("*.TXT", 0x06), "A.TXT AB.TXT HID.TXT RO.TXT SYS.TXT ");
  }
  // Code 18 means that the directory is there but nothing matches; code 3 means that the directory
  // or the drive does not exist.
  EXPECT_EQ(names("*.NIX", 0x3F), "error 18");
  EXPECT_EQ(names("\\NOPE\\*.*", 0x3F), "error 3");
  EXPECT_EQ(names("SUB\\*.*", 0x3F), "error 18");  // "." and ".." are never found
  EXPECT_EQ(names("Q:\\*.*", 0x3F), "error 3");

  dos::SearchRec rec;
  ASSERT_EQ(dos::TryFindFirst("C:\\RO.*", 0x21, rec), 0);
  EXPECT_EQ(rec.attr, dos::kReadOnly);  // set to read-only alone
  EXPECT_EQ(rec.size, 0);
  ASSERT_EQ(dos::TryFindFirst("ZORVA.INI", 0x21, rec), 0);
  EXPECT_EQ(rec.size, 5);
  struct stat st {};
  stat(C("ZORVA.INI").c_str(), &st);
  struct tm tm {};
  localtime_r(&st.st_mtime, &tm);
  dos::DateTime t = dos::UnpackTime(rec.time);
  EXPECT_EQ(t.year, tm.tm_year + 1900);
  EXPECT_EQ(t.min, tm.tm_min);
  // Integer division rounds down to an even second, as the packed time does.
  EXPECT_EQ(t.sec, tm.tm_sec / 2 * 2);
  // A finished search can be asked again and keeps giving the same answer.
  EXPECT_EQ(dos::TryFindNext(rec), dos::kNoMoreFiles);
  EXPECT_EQ(dos::TryFindNext(rec), dos::kNoMoreFiles);
}

// A search remembers a file's attribute only while the file's change time
// holds: one set behind the layer's back, or by the layer, shows at once.
TEST_F(FilesTest, SearchSeesAttributesChangedBehindItsBack) {
  WriteHostFile(C("OLD.TXT"), "");
  if (setxattr(C("OLD.TXT").c_str(), "user.probe", "1", 1, 0) != 0)
    GTEST_SKIP() << "no extended attributes here";
  const auto settle = [] { usleep(120000); };  // past a tick of the clock: remembered
  // Without this wait the first listing might not be remembered, and the change below would prove
  // nothing.
  settle();
  EXPECT_EQ(Listing("*.TXT", 0), "OLD.TXT ");
  // Setting an attribute moves the file's change time but not its modification time. No wait
  // follows, so the next listing must notice at once.
  ASSERT_EQ(setxattr(C("OLD.TXT").c_str(), "user.DOSATTRIB", "0x02", 4, 0), 0);
  EXPECT_EQ(Listing("*.TXT", 0), "error 18");
  EXPECT_EQ(Listing("*.TXT", dos::kHidden), "OLD.TXT ");
  // Now the new attribute can be remembered too, and a repeated listing must still leave the
  // hidden file out.
  settle();
  EXPECT_EQ(Listing("*.TXT", 0), "error 18");
  ASSERT_EQ(dos::TrySetFAttr("OLD.TXT", dos::kArchive), 0);
  EXPECT_EQ(Listing("*.TXT", 0), "OLD.TXT ");
  settle();
  EXPECT_EQ(Listing("*.TXT", 0), "OLD.TXT ");
  ASSERT_EQ(setxattr(C("OLD.TXT").c_str(), "user.DOSATTRIB", "0x04", 4, 0), 0);
  EXPECT_EQ(Listing("*.TXT", 0), "error 18");
}

TEST_F(FilesTest, FreeBytesWithAndWithoutCapacity) {
  mkdir((tmp / "a").c_str(), 0755);
  Load("A: a capacity=10000\n");
  std::int64_t host = dos::DiskFree(3);
  EXPECT_GT(host, 0);
  // Larger amounts are capped at 2147483647, the most a signed 32-bit number holds.
  EXPECT_LE(host, 0x7FFFFFFF);
  // Drive 0 is the current drive, here C:, which is also drive 3.
  EXPECT_EQ(dos::DiskFree(0), host);
  EXPECT_EQ(dos::DiskFree(1), 10000);
  WriteHostFile(tmp / "a/ONE", std::string(1, 'x'));    // one cluster
  WriteHostFile(tmp / "a/TWO", std::string(513, 'x'));  // two clusters
  mkdir((tmp / "a/SUB").c_str(), 0755);
  WriteHostFile(tmp / "a/SUB/THREE", std::string(512, 'x'));  // one
  // One, two and one clusters of 512 bytes make 2048, leaving 7952. Files in SUB count, but the
  // directory itself takes nothing.
  EXPECT_EQ(dos::DiskFree(1), 10000 - 4 * 512);
  WriteHostFile(tmp / "a/BIG", std::string(20000, 'x'));
  // The files now exceed the capacity, and the result stops at 0 instead of going negative; -1 is
  // kept for a drive that is not there.
  EXPECT_EQ(dos::DiskFree(1), 0);
  EXPECT_EQ(dos::DiskFree(2), -1);
  EXPECT_EQ(dos::DiskFree(26), -1);
}

// The free bytes of a capacity drive follow the layer's own changes without
// a walk of the drive; each step is checked against a drive map loaded
// afresh, which counts the drive from scratch.
TEST_F(FilesTest, CapacityFollowsOwnChangesAndNoticesOutsideOnes) {
  mkdir((tmp / "a").c_str(), 0755);
  mkdir((tmp / "a/SUB").c_str(), 0755);
  WriteHostFile(tmp / "a/OLD.DAT", std::string(700, 'o'));
  // Past the tick of the host clock in which the directories were made, so
  // that the first count can be relied on.
  usleep(60000);
  const std::string map = "A: a capacity=100000\n";
  Load(map);
  std::vector<std::int64_t> kept;
  auto counted = [&] {
    kept.push_back(dos::DiskFree(1));
    return kept.back();
  };
  auto write = [](const char* name, std::size_t n) {
    dos::File f;
    f.Assign(name);
    ASSERT_EQ(f.TryRewrite(), 0);
    std::string data(n, 'x');
    int written = 0;
    ASSERT_EQ(f.TryBlockWrite(data.data(), static_cast<int>(n), written), 0);
    ASSERT_EQ(f.TryClose(), 0);
  };
  // The 700 bytes of OLD.DAT take two clusters, 1024 bytes.
  EXPECT_EQ(dos::DiskFree(1), 100000 - 1024);
  write("A:\\NEW.DAT", 1);
  EXPECT_EQ(counted(), 100000 - 1024 - 512);
  // 70000 bytes need 137 clusters, 70144 bytes.
  write("A:\\SUB\\BIG.DAT", 70000);  // buffered in two writes
  EXPECT_EQ(counted(), 100000 - 1024 - 512 - 70144);
  // 513 bytes take two clusters just as the old 700 did, so the total must not move, though it
  // drops in between.
  write("A:\\OLD.DAT", 513);  // emptied and written again
  EXPECT_EQ(counted(), 100000 - 1024 - 512 - 70144);
  dos::TextFile t;
  t.Assign("A:\\NEW.DAT");
  ASSERT_EQ(t.TryAppend(), 0);
  // The file grows from 1 to 601 bytes and so from one cluster to two.
  ASSERT_EQ(t.TryWrite(std::string(600, 'y')), 0);
  ASSERT_EQ(t.TryClose(), 0);
  EXPECT_EQ(counted(), 100000 - 1024 - 1024 - 70144);
  ASSERT_EQ(dos::TryRename("A:\\NEW.DAT", "A:\\SUB\\MOVED.DAT"), 0);
  EXPECT_EQ(counted(), 100000 - 1024 - 1024 - 70144);
  ASSERT_EQ(dos::TryErase("A:\\SUB\\BIG.DAT"), 0);
  EXPECT_EQ(counted(), 100000 - 1024 - 1024);
  // Loading the same map again discards the running count, so the next call has to walk the drive.
  Load(map);
  EXPECT_EQ(dos::DiskFree(1), kept.back());  // counted afresh
  // Beside the layer: a file put there, one grown in place by a child
  // program (which the layer is told of), and a swapped diskette.
  WriteHostFile(tmp / "a/SUB/PUT.DAT", std::string(100, 'p'));
  usleep(60000);  // counted past the tick of that change, so the count holds
  EXPECT_EQ(dos::DiskFree(1), 100000 - 1024 - 1024 - 512);
  // The script writes 5000 bytes, ten clusters or 5120 bytes, over OLD.DAT. Its relative path
  // works only if the child starts in the host directory of C:. Rewriting an existing file leaves
  // the directory's own time alone, so that time cannot give the change away.
  WriteHostFile(C("GROW.EXE"), "#!/bin/sh\nprintf %5000s g >../a/OLD.DAT\n");
  chmod(C("GROW.EXE").c_str(), 0755);
  ASSERT_EQ(dos::TryExec("C:\\GROW.EXE", ""), 0);
  EXPECT_EQ(dos::DiskFree(1), 100000 - 5120 - 1024 - 512);
  // The same path now leads to a different, empty directory. The old count must be dropped without
  // a new map being loaded.
  rename((tmp / "a").c_str(), (tmp / "shelf").c_str());
  mkdir((tmp / "a").c_str(), 0755);
  EXPECT_EQ(dos::DiskFree(1), 100000);
}

TEST_F(FilesTest, MissingDriveDirectoryIsNotReady) {
  Load("A: a\n");  // no directory: no diskette in the drive
  dos::TextFile t;
  t.Assign("A:\\X.TXT");
  // Even a call that creates files must not create the drive's directory; it reports the drive as
  // not ready.
  EXPECT_EQ(t.TryRewrite(), dos::kDeviceNotReady);
  EXPECT_EQ(dos::DiskFree(1), -1);
  dos::SearchRec rec;
  EXPECT_EQ(dos::TryFindFirst("A:\\*.*", 0x20, rec), dos::kDeviceNotReady);
}

}  // namespace
