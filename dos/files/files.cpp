// Text files, untyped files, names, attributes and the directory search:
// the DOS side of the file services. Each call finds the drive its path
// names (paths.h) and asks it; printers are handled here.

#include "dos/files.h"

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dos/base/console_hooks.h"
#include "dos/base/host_cause.h"
#include "dos/base/log.h"
#include "dos/base/names.h"
#include "dos/drives.h"
#include "dos/files/diskette_journal.h"
#include "dos/files/drive.h"
#include "dos/files/paths.h"
#include "dos/host_log.h"
#include "dos/printers/printer.h"
#include "dos/runtime_error.h"

namespace dos {

using namespace detail;

namespace {

// Stands between a program's file calls and the drives, with two file classes that differ in their
// buffering. Opening either one closes what it still holds, has ParseDosPath turn the assigned
// name into a Target, and then asks that drive for a DriveOpenFile or makes a PrinterChannel. Disk
// data passes through a buffer in Impl, so a host write error may show at a later call than the
// one that gave the data, and it sticks until the close. The Try calls return the DOS code, which
// the plain ones hand to Check. HostCauseSerial is read before a drive is asked, so that a failure
// can be matched to the host cause noted for it.
constexpr char kCtrlZ = 26;

// The name a run-time error report shows: the last component, upper case.
std::string ShownName(const String& name) {
  std::string_view v = name.view();
  std::size_t cut = v.find_last_of("\\/");
  if (cut != std::string_view::npos) v.remove_prefix(cut + 1);
  // A drive prefix is left to remove only when there was no separator, since the cut above already
  // took it along: "C:\DOCS\a.txt" shows as A.TXT, and so does "b:a.txt".
  if (v.size() >= 2 && v[1] == ':' && cut == std::string_view::npos) v.remove_prefix(2);
  std::string s = UpperDos(v);
  // A device name may be written with a colon at its end: "lpt1:" shows as LPT1.
  if (!s.empty() && s.back() == ':') s.pop_back();
  return s;
}

// A DOS path made whole from the current directory of its drive.
std::string WholeDosPath(const String& name) {
  std::string_view v = name.view();
  bool lettered = v.size() >= 2 && v[1] == ':';
  if (lettered) v.remove_prefix(2);
  // String counts from 1, so name[1] is the letter although v[1] is the colon. 'c' is 0x63, and
  // 0x63 & 0x1F gives 3; 0 asks for the current drive.
  int drive = lettered ? (name[1] & 0x1F) : 0;  // 'A' or 'a' is 1
  std::string dir = CurrentDir(drive).str();
  // A path from the root keeps only the drive of the current directory: with "C:\DOCS" current,
  // "\X.TXT" becomes "C:\X.TXT", while "X.TXT" becomes "C:\DOCS\X.TXT".
  if (!v.empty() && (v[0] == '\\' || v[0] == '/')) dir.resize(2);  // "C:"
  else if (dir.back() != '\\') dir += '\\';
  return ToUtf8(dir + std::string(v));
}

// A failed operation whose drive noted a host cause: the cause gets the DOS
// path.
void NameFailure(unsigned long causesBefore, const std::string& wholePath) {
  // An unmoved serial means that this operation noted nothing; the latest cause then belongs to an
  // earlier failure and must not get this path.
  if (HostCauseSerial() != causesBefore) NameHostCauseDosPath(wholePath);
}
void NameFailure(unsigned long causesBefore, const String& name) {
  if (HostCauseSerial() != causesBefore) NameHostCauseDosPath(WholeDosPath(name));
}

}  // namespace

// Finds a host cause for a failed open or create when the drive noted none. Only the two "not
// found" codes are looked into, by checking what the host has under that name; other codes are
// left without a cause.
void detail::NoteUnexplained(unsigned long causesBefore, int rc, const char* operation,
                             std::string_view name) {
  String dosName(name);
  if (HostCauseSerial() != causesBefore) return NameFailure(causesBefore, dosName);
  if (rc != kFileNotFound && rc != kPathNotFound) return;
  std::string whole = WholeDosPath(dosName);
  std::string host = HostPath(whole);
  struct stat st {};
  // lstat looks at the name itself, so a symbolic link is recognized as one even when its target
  // exists. An empty host path, or a name the host does not have, ends at ENOENT below.
  if (!host.empty() && lstat(host.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return NoteHostError(operation, whole, host, ELOOP);
    if (S_ISDIR(st.st_mode)) return NoteHostCause({operation, whole, host, "a directory"});
    return NoteHostError(operation, whole, host, ENOTDIR);
  }
  NoteHostError(operation, whole, host, ENOENT);
}

// --- Text files ----------------------------------------------------------------

struct TextFile::Impl {
  enum class Mode { kClosed, kInput, kOutput };
  enum class How { kReset, kRewrite, kAppend };
  String name;
  std::string wholePath;  // the DOS path it was opened by, for a host cause
  Mode mode = Mode::kClosed;
  std::unique_ptr<DriveOpenFile> file;
  std::unique_ptr<PrinterChannel> printer;
  bool device = false;  // a printer opened for input: at its end at once
  // Reading.
  char buf[8192];
  // The bytes buf[pos] up to buf[len] are read but not yet taken; pos == len makes the next Peek
  // fetch more.
  std::size_t pos = 0, len = 0;
  // Set at the physical end and after a failed read, so that Peek does not ask the drive again. A
  // Ctrl-Z does not set it.
  bool eofSeen = false;
  // Peek can only say "end", so the error waits here until TryReadLn hands it out, once.
  int readError = 0;
  // Writing.
  std::string out;
  int writeError = 0;
  // The journal's part: a file written on a diskette, or a copy's source.
  std::unique_ptr<DisketteWrite> journal;
  unsigned long sourceId = 0;

  // The next byte, or -1 at the end (physical end or Ctrl-Z).
  int Peek() {
    if (pos >= len) {
      if (eofSeen || !file) return -1;
      std::size_t n = 0;
      unsigned long causes = HostCauseSerial();
      if (file->Read(buf, sizeof buf, n) != 0) {
        NameFailure(causes, wholePath);
        // The caller gets this one code whatever the drive returned; the detail is in the host
        // cause.
        readError = kDiskReadError;
        eofSeen = true;
        return -1;
      }
      if (n == 0) {
        eofSeen = true;
        return -1;
      }
      pos = 0;
      len = n;
      ReadFrom(sourceId, *file);
    }
    // The Ctrl-Z is not stepped over, so every later Peek stops at it again and the bytes behind
    // it stay unread.
    if (buf[pos] == kCtrlZ) return -1;
    // Without the cast a byte of 255 could come out as -1 where char is signed, and would be taken
    // for the end.
    return static_cast<unsigned char>(buf[pos]);
  }

  // Sends the collected text to the drive. The text is dropped whether or not the write succeeds,
  // so a failed piece is not sent twice; the error kept in writeError then stops further writes.
  // Printer text never comes through here.
  int FlushOut() {
    if (writeError != 0) return writeError;
    unsigned long causes = HostCauseSerial();
    int rc = out.empty() ? 0 : file->Write(out.data(), out.size());
    if (rc != 0) NameFailure(causes, wholePath);
    else if (journal) journal->Wrote(out.data(), out.size());
    out.clear();
    // Stays reported until the close, so that no line is lost unseen.
    writeError = rc;
    return rc;
  }

  // Ends whatever is open and puts all but the name back to the start, so the object can be opened
  // again; with nothing open it does no harm. The first error is the one returned: a failed flush
  // hides a failed close, and either hides the printer's.
  int CloseQuietly(bool waitForPrinter = true) {
    int rc = 0;
    if (mode == Mode::kOutput && file) rc = FlushOut();
    // The journal is told twice: here while the file is still open and its text flushed, and once
    // more after the file is gone.
    if (journal && file) journal->Closing(*file);
    unsigned long causes = HostCauseSerial();
    // A failed close counts only for output, where written data may be at stake; for input it is
    // ignored.
    if (file && file->Close() != 0 && rc == 0 && mode == Mode::kOutput) {
      rc = kDiskWriteError;
      NameFailure(causes, wholePath);
    }
    file.reset();
    if (journal) journal->Closed();
    journal.reset();
    sourceId = 0;
    if (printer) {
      if (waitForPrinter) {
        int prc = printer->Close();
        if (rc == 0) rc = prc;
      }
      printer.reset();
    }
    mode = Mode::kClosed;
    device = false;
    pos = len = 0;
    eofSeen = false;
    readError = 0;
    writeError = 0;
    out.clear();
    return rc;
  }

  int Open(How how);
  int ToEnd();
};

int TextFile::Impl::Open(How how) {
  FlushPending();
  CloseQuietly();
  Target t;
  if (int rc = ParseDosPath(name.view(), true, t); rc != 0) return rc;
  if (t.printer != 0) {
    // A printer has nothing to read. No channel is made, and eofSeen makes Peek answer -1 without
    // touching the missing file.
    if (how == How::kReset) {
      device = true;
      mode = Mode::kInput;
      eofSeen = true;
      return 0;
    }
    printer = std::make_unique<PrinterChannel>(t.printer);
    mode = Mode::kOutput;
    return 0;
  }
  int rc = 0;
  unsigned long causes = HostCauseSerial();
  switch (how) {
    case How::kRewrite:
      rc = t.on->Create(t.path, OpenMode::kWrite, file);
      break;
    case How::kReset:
      rc = t.on->Open(t.path, OpenMode::kRead, kFileNotFound, file);
      break;
    case How::kAppend:
      // Opened for reading too, because ToEnd searches the tail for a Ctrl-Z before it cuts the
      // file.
      rc = t.on->Open(t.path, OpenMode::kReadWrite, kFileNotFound, file);
      if (rc == 0) rc = ToEnd();
      break;
  }
  if (rc != 0) {
    NoteUnexplained(causes, rc,
                    how == How::kRewrite ? "create"
                    : how == How::kReset ? "open"
                                         : "append",
                    name.view());
    // When ToEnd failed, the file is open already; it is let go here, and mode is still kClosed.
    file.reset();
    return rc;
  }
  mode = how == How::kReset ? Mode::kInput : Mode::kOutput;
  wholePath = WholeDosPath(name);
  if (how == How::kReset) {
    sourceId = SourceOpened();
  } else if ((journal = DisketteWrite::Begin(t, how == How::kRewrite)) && how == How::kAppend) {
    // The journal hears this whenever the writes are not one straight run from the first byte;
    // File reports the same when a read moves the position.
    journal->Unordered();
  }
  return 0;
}

// Append goes before a Ctrl-Z that ends the file.
int TextFile::Impl::ToEnd() {
  std::int64_t size = 0, at = 0;
  file->Seek(0, SEEK_END, size);
  // Covers an empty file and also a failed seek, which leaves size at 0.
  if (size <= 0) return 0;
  char tail[128];
  // Only the last 128 bytes are searched. With 300 bytes the read starts at 172; a Ctrl-Z found at
  // k = 100 cuts the file to 272 bytes, and all that followed it goes too.
  std::int64_t from = size > 128 ? size - 128 : 0;
  std::size_t n = 0;
  if (file->Seek(from, SEEK_SET, at) != 0 ||
      file->Read(tail, static_cast<std::size_t>(size - from), n) != 0)
    n = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (tail[k] == kCtrlZ) {
      if (file->Truncate(from + static_cast<std::int64_t>(k)) != 0) return kDiskWriteError;
      break;
    }
  }
  // The read above moved the position and a cut may have moved the end, so the end is looked up
  // anew.
  file->Seek(0, SEEK_END, at);
  return 0;
}

TextFile::TextFile() : impl_(std::make_unique<Impl>()) {}
// No one is left to take an error, and the printer is not waited for.
TextFile::~TextFile() { impl_->CloseQuietly(/*waitForPrinter=*/false); }

void TextFile::Assign(std::string_view name) {
  impl_->CloseQuietly();
  impl_->name = name;
}
const String& TextFile::Name() const { return impl_->name; }

int TextFile::TryReset() { return impl_->Open(Impl::How::kReset); }
int TextFile::TryRewrite() { return impl_->Open(Impl::How::kRewrite); }
int TextFile::TryAppend() { return impl_->Open(Impl::How::kAppend); }

int TextFile::TryClose() {
  // Only an explicit close complains about a file that is not open; Assign and Open call
  // CloseQuietly directly.
  if (impl_->mode == Impl::Mode::kClosed) return kFileNotOpen;
  return impl_->CloseQuietly();
}

// Takes one line ended by CR, LF, CR LF or the end of the file. At the end it gives an empty line
// and 0, so a caller tells the end from an empty line by Eof.
int TextFile::TryReadLn(String& line) {
  line.Clear();
  Impl& f = *impl_;
  if (f.mode == Impl::Mode::kClosed) return kFileNotOpen;
  if (f.mode != Impl::Mode::kInput) return kFileNotOpenForInput;
  char kept[255];
  std::size_t n = 0;
  while (true) {
    int c = f.Peek();
    if (c < 0) break;
    // The step comes before the look for a LF: if the CR was the last byte in the buffer, Peek
    // then loads the next block and finds the LF there.
    ++f.pos;
    if (c == '\r') {
      if (f.Peek() == '\n') ++f.pos;
      break;
    }
    if (c == '\n') break;
    // Bytes past 255 are read and dropped: of a 300-byte line the first 255 are kept, and the next
    // call starts on the next line.
    if (n < sizeof kept) kept[n++] = static_cast<char>(c);
  }
  line = std::string_view(kept, n);
  // What was read before the error is already in line. The error is given once; after that the
  // file just looks ended.
  if (f.readError != 0) {
    int rc = f.readError;
    f.readError = 0;
    return rc;
  }
  return 0;
}

int TextFile::TryWrite(std::string_view text) {
  Impl& f = *impl_;
  if (f.mode == Impl::Mode::kClosed) return kFileNotOpen;
  if (f.mode != Impl::Mode::kOutput) return kFileNotOpenForOutput;
  if (f.printer) return f.printer->Write(text.data(), text.size());
  if (f.writeError != 0) return f.writeError;
  f.out.append(text);
  // The text is appended whole before the size is checked, so 8000 bytes held and 500 more go out
  // as one write of 8500.
  if (f.out.size() >= 8192) return f.FlushOut();
  return 0;
}

int TextFile::TryWriteLn(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  return TryWrite(line);
}

bool TextFile::Eof() {
  Impl& f = *impl_;
  if (f.mode != Impl::Mode::kInput) return true;
  // A read error also counts as the end here; the next TryReadLn reports it.
  return f.Peek() < 0;
}

void TextFile::Reset() { Check(TryReset(), "open " + ShownName(impl_->name)); }
void TextFile::Rewrite() { Check(TryRewrite(), "create " + ShownName(impl_->name)); }
void TextFile::Append() { Check(TryAppend(), "append " + ShownName(impl_->name)); }
void TextFile::Close() { Check(TryClose(), "close " + ShownName(impl_->name)); }
String TextFile::ReadLn() {
  String s;
  Check(TryReadLn(s), "read " + ShownName(impl_->name));
  return s;
}
void TextFile::Write(std::string_view text) {
  Check(TryWrite(text), "write " + ShownName(impl_->name));
}
void TextFile::WriteLn(std::string_view text) {
  Check(TryWriteLn(text), "write " + ShownName(impl_->name));
}

// --- Untyped files ----------------------------------------------------------------

// Blocks go through a buffer of the layer, as DOS buffered sectors: a copy
// in 2048-byte blocks then costs the host a few large reads and writes. The
// buffer goes to the host before the size, the stamp or a read is asked for,
// and at the close; a write error shows at the call that sends it (101).
struct File::Impl {
  static constexpr std::size_t kBufSize = 65536;
  // kReading: buf[pos..len) was read ahead, and the file stands behind it. kWriting: buf[0..len)
  // has not been sent yet, and pos is 0. Changing from one to the other has to go through Flush.
  enum class Buf { kEmpty, kReading, kWriting };
  String name;
  std::unique_ptr<DriveOpenFile> file;
  std::unique_ptr<PrinterChannel> printer;
  std::unique_ptr<char[]> buf;
  Buf state = Buf::kEmpty;
  std::size_t pos = 0, len = 0;  // reading: next byte and end; writing: bytes held
  int writeError = 0;  // a failed write stays reported until the close, so no data is lost unseen
  bool writable = false;
  std::string wholePath;  // the DOS path it was opened by, for a host cause
  // The journal's part: a file written on a diskette, or a copy's source.
  std::unique_ptr<DisketteWrite> journal;
  unsigned long sourceId = 0;

  int Flush() {
    if (writeError != 0) return writeError;
    if (state == Buf::kReading) {
      // Give back what was read ahead, so the file position is the caller's.
      std::int64_t at = 0;
      // After 65536 bytes were read and 2048 of them taken, the file goes back by 63488.
      if (len > pos) file->Seek(-static_cast<std::int64_t>(len - pos), SEEK_CUR, at);
      if (journal) journal->Unordered();
    } else if (state == Buf::kWriting) {
      unsigned long causes = HostCauseSerial();
      if (int rc = file->Write(buf.get(), len); rc != 0) {
        NameFailure(causes, wholePath);
        // The unsent bytes are given up; writeError makes every later Flush and write fail until
        // the close.
        state = Buf::kEmpty;
        pos = len = 0;
        writeError = rc;
        return writeError;
      }
      if (journal) {
        journal->Wrote(buf, len, kBufSize);  // the hashing may keep the block
        // Wrote may have taken the block away; the next read or write needs one in its place.
        if (!buf) buf = JournalBlock(kBufSize);
      }
    }
    state = Buf::kEmpty;
    pos = len = 0;
    return 0;
  }

  int CloseQuietly() {
    int rc = 0;
    if (file) {
      rc = Flush();
      if (journal) journal->Closing(*file);
      unsigned long causes = HostCauseSerial();
      // Unlike in a text file, a failed close is reported for a file opened for reading as well.
      if (file->Close() != 0 && rc == 0) {
        rc = kDiskWriteError;
        NameFailure(causes, wholePath);
      }
      file.reset();
      if (journal) journal->Closed();
      journal.reset();
      sourceId = 0;
    }
    writeError = 0;
    // The block in buf is kept, so the next Open need not allocate one.
    state = Buf::kEmpty;
    pos = len = 0;
    if (printer) {
      int prc = printer->Close();
      if (rc == 0) rc = prc;
      printer.reset();
    }
    return rc;
  }
  bool IsOpen() const { return file != nullptr || printer != nullptr; }

  int Open(OpenMode mode, bool create) {
    FlushPending();
    CloseQuietly();
    Target t;
    if (int rc = ParseDosPath(name.view(), true, t); rc != 0) return rc;
    if (t.printer != 0) {
      printer = std::make_unique<PrinterChannel>(t.printer);
      return 0;
    }
    unsigned long causes = HostCauseSerial();
    int rc =
        create ? t.on->Create(t.path, mode, file) : t.on->Open(t.path, mode, kAccessDenied, file);
    if (rc != 0) {
      NoteUnexplained(causes, rc, create ? "create" : "open", name);
      file.reset();
      return rc;
    }
    writable = mode != OpenMode::kRead;
    wholePath = WholeDosPath(name);
    if (writable) journal = DisketteWrite::Begin(t, create);
    else sourceId = SourceOpened();
    // Not zeroed: every byte is written before it is read, and a copy opens
    // two files per copied file.
    if (!buf) buf.reset(new char[kBufSize]);
    return 0;
  }
};

File::File() : impl_(std::make_unique<Impl>()) {}
File::~File() { impl_->CloseQuietly(); }

void File::Assign(std::string_view name) {
  impl_->CloseQuietly();
  impl_->name = name;
}
const String& File::Name() const { return impl_->name; }

int File::TryReset() { return impl_->Open(OpenMode::kReadWrite, false); }
int File::TryResetReadOnly() { return impl_->Open(OpenMode::kRead, false); }
int File::TryRewrite() { return impl_->Open(OpenMode::kReadWrite, true); }

int File::TryBlockRead(void* out, int count, int& got) {
  got = 0;
  Impl& f = *impl_;
  if (!f.IsOpen()) return kFileNotOpen;
  if (f.printer) return kAccessDenied;
  if (count < 0) return kDiskReadError;
  // Held bytes go out first, so that the read starts behind them in the file.
  if (f.state == Impl::Buf::kWriting) {
    int rc = f.Flush();
    if (rc != 0) return rc;
  }
  char* p = static_cast<char*>(out);
  while (got < count) {
    if (f.state == Impl::Buf::kReading && f.pos < f.len) {
      std::size_t n = std::min(f.len - f.pos, static_cast<std::size_t>(count - got));
      std::memcpy(p + got, f.buf.get() + f.pos, n);
      f.pos += n;
      got += static_cast<int>(n);
      continue;
    }
    f.state = Impl::Buf::kEmpty;
    f.pos = f.len = 0;
    std::size_t n = 0;
    if (int rc = f.file->Read(f.buf.get(), Impl::kBufSize, n); rc != 0) return rc;
    // The end is no error: with 500 bytes left, a request for 2048 gives got = 500 and 0, and the
    // next one got = 0.
    if (n == 0) break;
    ReadFrom(f.sourceId, *f.file);
    if (f.journal) f.journal->Unordered();
    f.state = Impl::Buf::kReading;
    f.len = n;
  }
  return 0;
}

int File::TryBlockWrite(const void* data, int count, int& written) {
  written = 0;
  Impl& f = *impl_;
  if (!f.IsOpen()) return kFileNotOpen;
  if (count < 0) return kDiskWriteError;
  if (f.printer) {
    int rc = f.printer->Write(data, static_cast<std::size_t>(count));
    if (rc == 0) written = count;
    return rc;
  }
  if (!f.writable) return kAccessDenied;
  if (f.writeError != 0) return f.writeError;
  // Gives back the read-ahead, so that the data lands where the caller stopped reading, and
  // empties the buffer for it.
  if (f.state == Impl::Buf::kReading) f.Flush();
  const char* p = static_cast<const char*>(data);
  while (written < count) {
    if (f.len == Impl::kBufSize) {
      int rc = f.Flush();
      if (rc != 0) return rc;
    }
    // With 65000 bytes held, a block of 2048 is split: 536 bytes fill the buffer, which is flushed
    // on the next turn, and the other 1512 start the new one.
    std::size_t n = std::min(Impl::kBufSize - f.len, static_cast<std::size_t>(count - written));
    std::memcpy(f.buf.get() + f.len, p + written, n);
    f.len += n;
    f.state = Impl::Buf::kWriting;
    written += static_cast<int>(n);
  }
  // A full buffer is sent now and not at the next call, so the block that filled it gets the
  // error: with 2048-byte blocks from an empty buffer, the 32nd.
  if (f.len == Impl::kBufSize) {
    int rc = f.Flush();
    if (rc != 0) {
      written = 0;
      return rc;
    }
  }
  return 0;
}

int File::TryFileSize(std::int32_t& size) {
  size = 0;
  Impl& f = *impl_;
  if (!f.IsOpen()) return kFileNotOpen;
  if (f.printer) return 0;
  int rc = f.Flush();
  if (rc != 0) return rc;
  std::int64_t n = 0;
  if (rc = f.file->Size(n); rc != 0) return rc;
  // The drive counts in 64 bits, so the size is clamped before it is narrowed.
  size = static_cast<std::int32_t>(ClampDosSize(n));
  return 0;
}

int File::TryGetFTime(std::uint32_t& packed) {
  packed = 0;
  Impl& f = *impl_;
  if (!f.IsOpen()) return kFileNotOpen;
  if (f.printer) return kInvalidHandle;
  int rc = f.Flush();
  if (rc != 0) return rc;
  return f.file->GetTime(packed);
}

int File::TrySetFTime(std::uint32_t packed) {
  Impl& f = *impl_;
  if (!f.IsOpen()) return kFileNotOpen;
  if (f.printer) return kInvalidHandle;
  int rc = f.Flush();  // the stamp comes after the data, or the data would move it
  if (rc != 0) return rc;
  return f.file->SetTime(packed);
}

int File::TryClose() {
  if (!impl_->IsOpen()) return kFileNotOpen;
  return impl_->CloseQuietly();
}

// --- Names, attributes ---------------------------------------------------------------

int TryErase(std::string_view name) {
  FlushPending();
  Target t;
  if (int rc = ParseDosPath(name, true, t); rc != 0) return rc;
  if (t.printer != 0) return kAccessDenied;
  int rc = t.on->Erase(t.path);
  // Told only of an erase that succeeded.
  if (rc == 0) JournalErase(t);
  return rc;
}

int TryRename(std::string_view from, std::string_view to) {
  FlushPending();
  Target a, b;
  if (int rc = ParseDosPath(from, true, a); rc != 0) return rc;
  if (a.printer != 0) return kAccessDenied;
  // The result for the new name is held back: a missing source is reported before a bad target.
  int brc = ParseDosPath(to, true, b);
  if (brc == 0 && b.printer == 0 && b.drive == a.drive) return a.on->Rename(a.path, b.path);
  // The source is looked at first, as for a rename on one drive.
  PathFacts la, lb;
  if (int rc = a.on->Locate(a.path, false, la); rc != 0) return rc;
  if (la.isRoot) return kAccessDenied;
  if (brc != 0) return brc;
  if (b.printer != 0) return kAccessDenied;
  // The last component may be missing, since it is the new name; a "not found" therefore concerns
  // its directory and is returned as kPathNotFound.
  if (int rc = b.on->Locate(b.path, true, lb); rc != 0)
    return rc == kFileNotFound ? kPathNotFound : rc;
  if (lb.isRoot || lb.exists) return kAccessDenied;
  // Reached only when source and target would both do; a file is not moved between drives.
  return kNotSameDevice;
}

int TryGetFAttr(std::string_view name, std::uint8_t& attr) {
  attr = 0;
  Target t;
  if (int rc = ParseDosPath(name, true, t); rc != 0) return rc;
  if (t.printer != 0) return kOk;
  return t.on->GetAttr(t.path, attr);
}

int TrySetFAttr(std::string_view name, std::uint8_t attr) {
  Target t;
  if (int rc = ParseDosPath(name, true, t); rc != 0) return rc;
  if (t.printer != 0) return kAccessDenied;
  return t.on->SetAttr(t.path, attr);
}

// --- Directory search --------------------------------------------------------------

namespace {

int NextMatch(DirSearch& s, SearchRec& rec) {
  FoundEntry e;
  int rc = s.Next(e);
  // At a failure rec keeps the values of the entry before.
  if (rc != 0) return rc;
  rec.name = e.name;
  rec.attr = e.attr;
  rec.time = e.time;
  rec.size = static_cast<std::int32_t>(ClampDosSize(e.size));
  return kOk;
}

}  // namespace

int TryFindFirst(std::string_view pattern, std::uint8_t attr, SearchRec& rec) {
  FlushPending();
  // Drops an earlier search first, so that after a failure here TryFindNext answers kNoMoreFiles
  // and does not go on with the old one.
  rec.state.reset();
  Target t;
  if (int rc = ParseDosPath(pattern, false, t); rc != 0) return rc;
  if (t.path.parts.empty()) return kPathNotFound;
  // The last component is the pattern; "." and ".." name a directory to list whole.
  std::string_view leaf = t.path.parts.back();
  if (leaf == "." || leaf == "..") leaf = "*.*";
  else t.path.parts.pop_back();
  std::unique_ptr<DirSearch> s;
  int rc = t.on->FindFirst(t.path, leaf, attr, s);
  // At this point only the directory has been looked up, so what was not found is the path.
  if (rc == kFileNotFound) rc = kPathNotFound;
  if (rc != 0) return rc;
  if (NextMatch(*s, rec) != 0) return kNoMoreFiles;
  // The record owns the search from here on. It is stored as a DirSearch pointer because
  // TryFindNext casts it back to exactly that.
  rec.state = std::shared_ptr<DirSearch>(std::move(s));
  return kOk;
}

int TryFindNext(SearchRec& rec) {
  auto* s = static_cast<DirSearch*>(rec.state.get());
  if (s == nullptr) return kNoMoreFiles;
  return NextMatch(*s, rec);
}

void WarnIfUtf8(std::string_view name) {
  File f;
  f.Assign(name);
  // A file that cannot be opened gets no warning; this check reports no errors of its own.
  if (f.TryResetReadOnly() != 0) return;
  std::string text;
  char buf[4096];
  for (int got = 0; f.TryBlockRead(buf, sizeof buf, got) == 0 && got > 0;)
    text.append(buf, static_cast<std::size_t>(got));
  (void)f.TryClose();  // only read: a failed close loses nothing, and this is a warning
  std::size_t lineNo = Utf8LineIn(text);
  if (lineNo == 0) return;
  std::size_t from = 0;
  for (std::size_t n = 1; n < lineNo; ++n) from = text.find('\n', from) + 1;
  // In a last line without a line feed, find gives npos, and substr then stops at the end of the
  // text.
  std::string line = text.substr(from, text.find('\n', from) - from);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  std::string dosPath = WholeDosPath(String(name));
  std::string host = HostPath(dosPath);
  Warn(dosPath + (host.empty() ? "" : " (" + host + ")") + " is UTF-8, not code page 437 (line " +
       std::to_string(lineNo) + ": \"" + line +
       "\"): a character beyond ASCII takes two or more bytes, and the columns after it shift "
       "(save it as code page 437, e.g. iconv -f UTF-8 -t CP437)");
}

}  // namespace dos
