// Text files, untyped files, names, attributes and the directory search.

#include "dos/files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dos/console_backend.h"
#include "dos/paths.h"
#include "dos/printer.h"
#include "dos/program.h"

namespace dos {

using namespace detail;

namespace {

// Ctrl-Z (byte 26) is the DOS end-of-text mark: Peek stops in front of it, and Append cuts the
// file there before adding to it.
constexpr char kCtrlZ = 26;
constexpr const char* kAttrName = "user.DOSATTRIB";

// The name a run-time error report shows: the last component, upper case.
std::string ShownName(const String& name) {
  // For example "C:\data\list.txt" gives "LIST.TXT". A drive letter is stripped by itself only
  // when no separator was found, so "a:x.dat" gives "X.DAT". A device name such as "LPT1:" loses
  // its colon at the end, and a bare "A:" gives an empty string.
  std::string_view v = name.view();
  std::size_t cut = v.find_last_of("\\/");
  if (cut != std::string_view::npos) v.remove_prefix(cut + 1);
  if (v.size() >= 2 && v[1] == ':' && cut == std::string_view::npos) v.remove_prefix(2);
  std::string s = UpperDos(v);
  if (!s.empty() && s.back() == ':') s.pop_back();
  return s;
}

// The host counts years from 1900 and months from 0, so tm_year 95 with tm_mon 0 is packed as
// January 1995. The fields are local time, as UnpackHostTime expects them on the way back.
std::uint32_t PackHostTime(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  return PackTime(DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                           tm.tm_sec});
}

// Local time to host time without mktime, which looks at the zone file on
// every call: take the fields as UTC and correct by the zone's offset there
// (twice, for a change of daylight saving time in between).
time_t UnpackHostTime(std::uint32_t packed) {
  DateTime d = UnpackTime(packed);
  struct tm tm {};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day;
  tm.tm_hour = d.hour;
  tm.tm_min = d.min;
  tm.tm_sec = d.sec;
  time_t asUtc = timegm(&tm);
  time_t t = asUtc;
  for (int i = 0; i < 2; ++i) {
    struct tm local {};
    localtime_r(&t, &local);
    // The offset is taken from asUtc each time, not from t, or the second round would apply it
    // twice. At one hour ahead of UTC, 12:00 gives 11:00 UTC in the first round; the second takes
    // the offset valid at 11:00 UTC and ends at 11:00 again.
    t = asUtc - local.tm_gmtoff;
  }
  return t;
}

// Hidden, system and archive from the extended attribute: "0x22" as text
// (as Samba keeps it) or a single byte. -1 when there is none.
int ReadDosAttrib(const std::string& host) {
  char buf[64];
  // One byte is kept back for the terminator that strtol needs. A value longer than 63 bytes makes
  // getxattr fail and so counts as no attribute, as an empty value does.
  ssize_t n = getxattr(host.c_str(), kAttrName, buf, sizeof buf - 1);
  if (n <= 0) return -1;
  buf[n] = 0;
  // At least one character must follow the "0x". The result is cut to the low byte, so "0x120"
  // reads as 0x20.
  if (n >= 3 && buf[0] == '0' && (buf[1] == 'x' || buf[1] == 'X'))
    return static_cast<int>(std::strtol(buf + 2, nullptr, 16)) & 0xFF;
  return static_cast<unsigned char>(buf[0]);
}

// Directory and read-only come from the host's file mode alone; such bits in the stored attribute
// are masked out, so the two sources cannot disagree. With nothing stored, a file counts as
// archive and a directory does not, a default TrySetFAttr relies on when it decides whether to
// store anything.
std::uint8_t HostAttr(const std::string& host, const struct stat& st) {
  std::uint8_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= kDirectory;
  if ((st.st_mode & S_IWUSR) == 0) a |= kReadOnly;
  int x = ReadDosAttrib(host);
  if (x < 0) {
    if (!S_ISDIR(st.st_mode)) a |= kArchive;
  } else {
    a |= static_cast<std::uint8_t>(x & (kHidden | kSysFile | kArchive));
  }
  return a;
}

// Read-only is the owner's write permission, for every user: root too is kept
// from writing a read-only file or into a read-only directory.
bool ReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

int OpenErr(int err) {
  if (err == EISDIR) return kAccessDenied;
  return ErrnoToDos(err, kAccessDenied);
}

// Opens the leaf of a kCreateChecked resolution for a rewrite (flags with
// O_CREAT | O_TRUNC) after the checks DOS makes: no directory, no read-only
// file, no new file in a read-only directory. A leaf the resolution was
// unsure of is created exclusively, and looked at when one turns up.
int OpenForRewrite(Resolved& r, int flags, int& fd) {
  fd = -1;
  if (r.unsure && ReadOnly(r.parentSt)) ConfirmLeaf(r);  // an existing file may still be rewritten
  // A second round happens only after an exclusive open met an existing file. All the refusals are
  // tested again then, because the first round judged a leaf it took to be missing.
  for (;;) {
    if (r.isRoot || (r.exists && S_ISDIR(r.st.st_mode))) return kAccessDenied;
    if (r.exists && ReadOnly(r.st)) return kAccessDenied;
    if (!r.exists && ReadOnly(r.parentSt)) return kAccessDenied;
    // With O_TRUNC alone, the open would empty a file that turned up unexpectedly before its type
    // and write permission had been looked at. O_EXCL makes the open fail instead and leaves its
    // contents alone.
    bool exclusive = r.unsure;
    fd = open(r.host.c_str(), flags | (exclusive ? O_EXCL : 0) | O_CLOEXEC, 0666);
    if (fd >= 0) return 0;
    if (!exclusive || errno != EEXIST) return OpenErr(errno);
    ConfirmLeaf(r);  // and the checks again, now for the file found
  }
}

}  // namespace

// --- Text files ----------------------------------------------------------------

struct TextFile::Impl {
  enum class Mode { kClosed, kInput, kOutput };
  String name;
  Mode mode = Mode::kClosed;
  int fd = -1;
  std::unique_ptr<PrinterChannel> printer;
  bool device = false;  // a printer opened for input: at its end at once
  // Reading.
  char buf[8192];
  // The unread bytes are buf[pos] up to buf[len - 1]; pos equal to len means the buffer must be
  // filled again.
  std::size_t pos = 0, len = 0;
  // Set at the physical end, after a read error and for a printer opened for input. Once set, no
  // further read goes to the host until the file is opened anew.
  bool eofSeen = false;
  int readError = 0;
  // Writing.
  std::string out;
  int writeError = 0;

  // The next byte, or -1 at the end (physical end or Ctrl-Z).
  int Peek() {
    // Peek does not consume: the caller advances pos. A refill happens only when every held byte
    // has been used, so a look at the next byte works across the border of two buffers too.
    if (pos >= len) {
      if (eofSeen || fd < 0) return -1;
      ssize_t n;
      do {
        n = read(fd, buf, sizeof buf);
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        readError = kDiskReadError;
        eofSeen = true;
        return -1;
      }
      if (n == 0) {
        eofSeen = true;
        return -1;
      }
      pos = 0;
      len = static_cast<std::size_t>(n);
    }
    // The mark is left in place, so each later call stops at it again and nothing behind it is
    // ever returned.
    if (buf[pos] == kCtrlZ) return -1;
    // The cast keeps byte 255 apart from the -1 that means the end.
    return static_cast<unsigned char>(buf[pos]);
  }

  // Sends the held text, going on after short writes: if 8192 bytes are held and the host takes
  // 5000, the next write offers the other 3192. A failure drops the held text and locks the file
  // against further writing, as TryWrite returns writeError before it appends.
  int FlushOut() {
    if (writeError != 0) return writeError;
    std::size_t done = 0;
    while (done < out.size()) {
      ssize_t w = write(fd, out.data() + done, out.size() - done);
      if (w < 0 && errno == EINTR) continue;
      // A write that takes no bytes without an error is treated as a full disk; going round again
      // could loop forever.
      if (w <= 0) {
        int e = w < 0 ? errno : ENOSPC;
        out.clear();
        // Stays reported until the close, so that no line is lost unseen.
        writeError = ErrnoToDos(e, kDiskWriteError) == kAccessDenied ? kAccessDenied : kDiskWriteError;
        return writeError;
      }
      done += static_cast<std::size_t>(w);
    }
    out.clear();
    return 0;
  }

  // Brings the object back to its closed state whatever fails on the way, keeping only the name,
  // so it can be opened again. The first error wins: a failed flush is returned even if the close
  // or the printer fails as well.
  int CloseQuietly(bool waitForPrinter = true) {
    int rc = 0;
    if (mode == Mode::kOutput && fd >= 0) rc = FlushOut();
    // A host may report a failed write as late as the close, so its result counts for output; for
    // input there is nothing to lose.
    if (fd >= 0 && close(fd) != 0 && rc == 0 && mode == Mode::kOutput) rc = kDiskWriteError;
    fd = -1;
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

  int Open(int how);  // 0 reset, 1 rewrite, 2 append
};

// The old file is closed first and mode is set only once everything has succeeded, so any failure
// leaves the file closed and later reads or writes answer kFileNotOpen.
int TextFile::Impl::Open(int how) {
  FlushPending();
  CloseQuietly();
  Resolved r;
  int rc = Resolve(name.view(), how == 1 ? Want::kCreateChecked : Want::kLookup, r);
  if (rc != 0) return rc;
  if (r.printer != 0) {
    if (how == 0) {
      device = true;
      mode = Mode::kInput;
      eofSeen = true;
      return 0;
    }
    // Rewrite and append are the same on a printer, which has no contents to empty or to keep.
    printer = std::make_unique<PrinterChannel>(r.printer);
    mode = Mode::kOutput;
    return 0;
  }
  if (how == 1) {
    if (int orc = OpenForRewrite(r, O_WRONLY | O_CREAT | O_TRUNC, fd); orc != 0) return orc;
    if (!r.exists) NoteCreated(r.parentHost, r.leafHost, r.parentSt.st_mtim);
    mode = Mode::kOutput;
    return 0;
  }
  if (r.isRoot || (r.exists && S_ISDIR(r.st.st_mode))) return how == 1 ? kAccessDenied : kFileNotFound;
  if (how != 0 && r.exists && ReadOnly(r.st)) return kAccessDenied;
  if (how == 0) {
    fd = open(r.host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return OpenErr(errno);
    mode = Mode::kInput;
    return 0;
  }
  // Append needs read access besides write access, because the end of the file is searched for a
  // Ctrl-Z first.
  fd = open(r.host.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return OpenErr(errno);
  // Append goes before a Ctrl-Z that ends the file.
  off_t size = lseek(fd, 0, SEEK_END);
  if (size > 0) {
    char tail[128];
    // Only the last 128 bytes are searched. In a file of 300 bytes from is 172, and a Ctrl-Z at
    // tail[5] cuts the file to 177 bytes. The first mark in that range decides, and whatever
    // follows it goes too.
    off_t from = size > 128 ? size - 128 : 0;
    ssize_t n = pread(fd, tail, static_cast<std::size_t>(size - from), from);
    for (ssize_t k = 0; k < n; ++k) {
      if (tail[k] == kCtrlZ) {
        if (ftruncate(fd, from + k) != 0) {
          close(fd);
          fd = -1;
          return kDiskWriteError;
        }
        break;
      }
    }
    // After a cut the position still stands at the old end. Writing there would leave a gap of
    // zero bytes between the old text and the new.
    lseek(fd, 0, SEEK_END);
  }
  mode = Mode::kOutput;
  return 0;
}

TextFile::TextFile() : impl_(std::make_unique<Impl>()) {}
// A destructor has no way to return an error, so the last flush's result is dropped here; a caller
// who needs it must call TryClose first. The printer channel is released without its Close being
// called.
TextFile::~TextFile() { impl_->CloseQuietly(/*waitForPrinter=*/false); }

void TextFile::Assign(std::string_view name) {
  // Closing comes before the new name is set, so text still held goes to the file it was written
  // for.
  impl_->CloseQuietly();
  impl_->name = name;
}
const String& TextFile::Name() const { return impl_->name; }

int TextFile::TryReset() { return impl_->Open(0); }
int TextFile::TryRewrite() { return impl_->Open(1); }
int TextFile::TryAppend() { return impl_->Open(2); }

int TextFile::TryClose() {
  if (impl_->mode == Impl::Mode::kClosed) return kFileNotOpen;
  return impl_->CloseQuietly();
}

int TextFile::TryReadLn(String& line) {
  line.Clear();
  Impl& f = *impl_;
  if (f.mode == Impl::Mode::kClosed) return kFileNotOpen;
  if (f.mode != Impl::Mode::kInput) return kFileNotOpenForInput;
  // A line gives at most 255 characters. The rest is read and dropped, not left for the next call:
  // of a line of 300 characters 255 are returned, and the next read starts at the following line.
  char kept[255];
  std::size_t n = 0;
  while (true) {
    int c = f.Peek();
    if (c < 0) break;
    ++f.pos;
    if (c == '\r') {
      // CR LF, a lone CR and a lone LF each end a line. The CR is already consumed here, so this
      // Peek may refill the buffer without losing it.
      if (f.Peek() == '\n') ++f.pos;
      break;
    }
    if (c == '\n') break;
    if (n < sizeof kept) kept[n++] = static_cast<char>(c);
  }
  line = std::string_view(kept, n);
  // What was read before the error is still handed over in line. The error is reported once;
  // eofSeen stays set, so the file then looks ended.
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
  // Below 8192 bytes success only means that the text is held, and a full disk shows at a later
  // write or at the close. A printer takes its text directly and never uses this buffer.
  if (f.out.size() >= 8192) return f.FlushOut();
  return 0;
}

int TextFile::TryWriteLn(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  return TryWrite(line);
}

// A file that is closed or open for output counts as ended, so a read loop over it stops at once.
// This may read from the host; an error there also looks like the end, and the next TryReadLn
// reports it.
bool TextFile::Eof() {
  Impl& f = *impl_;
  if (f.mode != Impl::Mode::kInput) return true;
  return f.Peek() < 0;
}

// These forms hand the code of their Try counterpart to Check, with the action and the shown name
// as the text for the report.
void TextFile::Reset() { Check(TryReset(), "open " + ShownName(impl_->name)); }
void TextFile::Rewrite() { Check(TryRewrite(), "create " + ShownName(impl_->name)); }
void TextFile::Append() { Check(TryAppend(), "append " + ShownName(impl_->name)); }
void TextFile::Close() { Check(TryClose(), "close " + ShownName(impl_->name)); }
String TextFile::ReadLn() {
  String s;
  Check(TryReadLn(s), "read " + ShownName(impl_->name));
  return s;
}
void TextFile::Write(std::string_view text) { Check(TryWrite(text), "write " + ShownName(impl_->name)); }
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
  // The one buffer serves a single direction at a time. Changing direction must go through Flush,
  // which settles the host's file position first.
  enum class Buf { kEmpty, kReading, kWriting };
  String name;
  int fd = -1;
  std::unique_ptr<PrinterChannel> printer;
  std::unique_ptr<char[]> buf;
  Buf state = Buf::kEmpty;
  std::size_t pos = 0, len = 0;  // reading: next byte and end; writing: bytes held
  int writeError = 0;  // a failed write stays reported until the close, so no data is lost unseen
  bool writable = false;

  // Afterwards the buffer is empty and the host's position is the one the caller believes in. If
  // 65536 bytes were read ahead and 2048 used, it seeks back by 63488. Every call that asks the
  // host for size or time, or turns from reading to writing or back, depends on this.
  int Flush() {
    if (writeError != 0) return writeError;
    if (state == Buf::kReading) {
      // Give back what was read ahead, so the file position is the caller's.
      if (len > pos) lseek(fd, -static_cast<off_t>(len - pos), SEEK_CUR);
    } else if (state == Buf::kWriting) {
      std::size_t done = 0;
      while (done < len) {
        ssize_t n = write(fd, buf.get() + done, len - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          state = Buf::kEmpty;
          pos = len = 0;
          writeError = n < 0 && errno == EBADF ? kAccessDenied : kDiskWriteError;
          return writeError;
        }
        done += static_cast<std::size_t>(n);
      }
    }
    state = Buf::kEmpty;
    pos = len = 0;
    return 0;
  }

  int CloseQuietly() {
    int rc = 0;
    if (fd >= 0) {
      // Flush also returns an error kept from an earlier write, so writeError may be cleared only
      // after this call.
      rc = Flush();
      if (close(fd) != 0 && rc == 0) rc = kDiskWriteError;
    }
    fd = -1;
    writeError = 0;
    state = Buf::kEmpty;
    pos = len = 0;
    if (printer) {
      int prc = printer->Close();
      if (rc == 0) rc = prc;
      printer.reset();
    }
    return rc;
  }
  // A printer counts as open although fd is -1. Methods therefore have to deal with printer before
  // they touch fd or the buffer, which is not allocated for a printer.
  bool IsOpen() const { return fd >= 0 || printer != nullptr; }

  int Open(int flags, bool create) {
    FlushPending();
    CloseQuietly();
    Resolved r;
    int rc = Resolve(name.view(), create ? Want::kCreateChecked : Want::kLookup, r);
    if (rc != 0) return rc;
    if (r.printer != 0) {
      printer = std::make_unique<PrinterChannel>(r.printer);
      return 0;
    }
    if (create) {
      if (int orc = OpenForRewrite(r, flags, fd); orc != 0) return orc;
      if (!r.exists) NoteCreated(r.parentHost, r.leafHost, r.parentSt.st_mtim);
    } else {
      // An untyped file answers access denied for a directory, where a text file answers file not
      // found.
      if (r.isRoot || S_ISDIR(r.st.st_mode)) return kAccessDenied;
      if ((flags & O_ACCMODE) != O_RDONLY && ReadOnly(r.st)) return kAccessDenied;
      fd = open(r.host.c_str(), flags | O_CLOEXEC, 0666);
      if (fd < 0) return OpenErr(errno);
    }
    // Remembered because writes are buffered: without the test in TryBlockWrite, a write to a file
    // opened for reading would seem to succeed and fail only at the flush.
    writable = (flags & O_ACCMODE) != O_RDONLY;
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

// TryReset asks for reading and writing and is therefore refused on a read-only file;
// TryResetReadOnly is the way to read one.
int File::TryReset() { return impl_->Open(O_RDWR, false); }
int File::TryResetReadOnly() { return impl_->Open(O_RDONLY, false); }
int File::TryRewrite() { return impl_->Open(O_RDWR | O_CREAT | O_TRUNC, true); }

// Success with got below count means the end of the file was reached. After an error got still
// tells how many bytes were delivered before it.
int File::TryBlockRead(void* out, int count, int& got) {
  got = 0;
  Impl& f = *impl_;
  if (!f.IsOpen()) return kFileNotOpen;
  if (f.printer) return kAccessDenied;
  if (count < 0) return kDiskReadError;
  if (f.state == Impl::Buf::kWriting) {
    int rc = f.Flush();
    if (rc != 0) return rc;
  }
  char* p = static_cast<char*>(out);
  while (got < count) {
    // With 1000 bytes held and 3000 asked for, the first round copies 1000, the buffer is filled
    // again, and the next round takes up to 2000 more.
    if (f.state == Impl::Buf::kReading && f.pos < f.len) {
      std::size_t n = std::min(f.len - f.pos, static_cast<std::size_t>(count - got));
      std::memcpy(p + got, f.buf.get() + f.pos, n);
      f.pos += n;
      got += static_cast<int>(n);
      continue;
    }
    f.state = Impl::Buf::kEmpty;
    f.pos = f.len = 0;
    ssize_t n = read(f.fd, f.buf.get(), Impl::kBufSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EBADF ? kAccessDenied : kDiskReadError;
    if (n == 0) break;
    f.state = Impl::Buf::kReading;
    f.len = static_cast<std::size_t>(n);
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
  // Gives back the bytes read ahead, so that the new data lands right behind what the caller has
  // read. The result needs no test: writeError is 0 here, and giving back sets no error.
  if (f.state == Impl::Buf::kReading) f.Flush();
  const char* p = static_cast<const char*>(data);
  while (written < count) {
    // A block may straddle the end of the buffer. With 65000 bytes held and 2048 to write, 536
    // fill it, the flush empties it, and the other 1512 start the next one.
    if (f.len == Impl::kBufSize) {
      int rc = f.Flush();
      if (rc != 0) return rc;
    }
    std::size_t n = std::min(Impl::kBufSize - f.len, static_cast<std::size_t>(count - written));
    std::memcpy(f.buf.get() + f.len, p + written, n);
    f.len += n;
    f.state = Impl::Buf::kWriting;
    written += static_cast<int>(n);
  }
  // A buffer that has just become full is sent now, not at the next call, so a full disk is
  // reported to the call that filled it.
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
  // Bytes still held are unknown to the host, and fstat would give a size without them.
  int rc = f.Flush();
  if (rc != 0) return rc;
  struct stat st {};
  if (fstat(f.fd, &st) != 0) return kDiskReadError;
  // The result has 32 bits with a sign, so larger files are reported as 2147483647 bytes instead
  // of wrapping to a negative size.
  size = st.st_size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(st.st_size);
  return 0;
}

int File::TryGetFTime(std::uint32_t& packed) {
  packed = 0;
  Impl& f = *impl_;
  if (!f.IsOpen()) return kFileNotOpen;
  if (f.printer) return kInvalidHandle;
  int rc = f.Flush();
  if (rc != 0) return rc;
  struct stat st {};
  if (fstat(f.fd, &st) != 0) return kInvalidHandle;
  packed = PackHostTime(st.st_mtim.tv_sec);
  return 0;
}

int File::TrySetFTime(std::uint32_t packed) {
  Impl& f = *impl_;
  if (!f.IsOpen()) return kFileNotOpen;
  if (f.printer) return kInvalidHandle;
  int rc = f.Flush();  // the stamp comes after the data, or the data would move it
  if (rc != 0) return rc;
  struct timespec times[2];
  times[0].tv_sec = 0;
  // UTIME_NOW sets the access time to the present and makes the host ignore tv_sec; only the
  // modification time takes the caller's stamp.
  times[0].tv_nsec = UTIME_NOW;
  times[1].tv_sec = UnpackHostTime(packed);
  times[1].tv_nsec = 0;
  if (futimens(f.fd, times) != 0) return ErrnoToDos(errno, kAccessDenied);
  return 0;
}

int File::TryClose() {
  if (!impl_->IsOpen()) return kFileNotOpen;
  return impl_->CloseQuietly();
}

// --- Names, attributes ---------------------------------------------------------------

int TryErase(std::string_view name) {
  FlushPending();
  Resolved r;
  int rc = Resolve(name, Want::kExisting, r);
  if (rc != 0) return rc;
  if (r.printer != 0 || r.isRoot || S_ISDIR(r.st.st_mode)) return kAccessDenied;
  // The host's unlink looks at the directory's permission and not at the file's, so a read-only
  // file has to be refused here.
  if (ReadOnly(r.st) || ReadOnly(r.parentSt)) return kAccessDenied;  // DOS keeps read-only files
  if (unlink(r.host.c_str()) != 0) return ErrnoToDos(errno, kAccessDenied);
  NoteRemoved(r.parentHost, r.leafHost, r.parentSt.st_mtim);
  return kOk;
}

int TryRename(std::string_view from, std::string_view to) {
  FlushPending();
  Resolved a, b;
  int rc = Resolve(from, Want::kExisting, a);
  if (rc != 0) return rc;
  if (a.printer != 0 || a.isRoot) return kAccessDenied;
  // An unsure target is left to RENAME_NOREPLACE, which fails as an existing
  // target does, unless another answer would come first.
  rc = Resolve(to, Want::kCreateChecked, b);
  // A missing file is no fault in a target name, so this answer is turned into a missing path.
  if (rc == kFileNotFound) rc = kPathNotFound;
  if (rc != 0) return rc;
  // Between drives no rename is tried that could discover an existing target, so an unsure one is
  // settled here. An existing target then gives access denied before the different drives give
  // kNotSameDevice.
  if (a.drive != b.drive) ConfirmLeaf(b);
  if (b.printer != 0 || b.isRoot || b.exists) return kAccessDenied;
  if (a.drive != b.drive) return kNotSameDevice;
  // Only the two directories are tested: a read-only file may be renamed, since its contents stay
  // as they are.
  if (ReadOnly(a.parentSt) || ReadOnly(b.parentSt)) return kAccessDenied;
  if (renameat2(AT_FDCWD, a.host.c_str(), AT_FDCWD, b.host.c_str(), RENAME_NOREPLACE) != 0) {
    // These two codes mean that the kernel or the file system lacks RENAME_NOREPLACE. The plain
    // rename would replace a target silently, so its absence is tested first, with lstat so that a
    // dangling link counts as existing too.
    if (errno != EINVAL && errno != ENOSYS) return ErrnoToDos(errno, kAccessDenied);
    struct stat st {};
    if (lstat(b.host.c_str(), &st) == 0) return kAccessDenied;
    if (rename(a.host.c_str(), b.host.c_str()) != 0) return ErrnoToDos(errno, kAccessDenied);
  }
  bool sameDir = a.parentHost == b.parentHost;
  NoteRemoved(a.parentHost, a.leafHost, a.parentSt.st_mtim);
  // The rename has already changed the directory's time, so parentSt from before it is out of
  // date. Within one directory the time is read again for the second note.
  if (sameDir) {
    struct stat st {};
    if (stat(b.parentHost.c_str(), &st) == 0) b.parentSt = st;
  }
  NoteCreated(b.parentHost, b.leafHost, b.parentSt.st_mtim);
  return kOk;
}

int TryGetFAttr(std::string_view name, std::uint8_t& attr) {
  attr = 0;
  Resolved r;
  int rc = Resolve(name, Want::kLookup, r);
  if (rc != 0) return rc;
  if (r.printer != 0) return kOk;
  attr = HostAttr(r.host, r.st);
  return kOk;
}

int TrySetFAttr(std::string_view name, std::uint8_t attr) {
  Resolved r;
  int rc = Resolve(name, Want::kLookup, r);
  if (rc != 0) return rc;
  if (r.printer != 0 || r.isRoot) return kAccessDenied;
  // The volume bit is always refused. The directory bit is accepted only for a directory, so a
  // value from TryGetFAttr can be changed and handed back, but a file cannot be turned into a
  // directory.
  if (attr & (kVolumeId | kDirectory) & ~(S_ISDIR(r.st.st_mode) ? kDirectory : 0)) return kAccessDenied;
  mode_t mode = r.st.st_mode & 07777;
  // Read-only takes the write permission from everyone, while lifting it gives it back to the
  // owner alone: 0666 becomes 0444 and then 0644.
  mode_t want = (attr & kReadOnly) ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH))
                                   : (mode | S_IWUSR);
  if (want != mode && chmod(r.host.c_str(), want) != 0) return ErrnoToDos(errno, kAccessDenied);
  int bits = attr & (kHidden | kSysFile | kArchive);
  int now = ReadDosAttrib(r.host);
  int plain = S_ISDIR(r.st.st_mode) ? 0 : kArchive;  // what no attribute means
  // Nothing is stored when the wanted bits are what a missing attribute already means, so ordinary
  // files do not gather attributes. Likewise an attribute that already holds these bits is not
  // written again.
  if (now < 0 && bits == plain) return kOk;
  if (now >= 0 && (now & (kHidden | kSysFile | kArchive)) == bits) return kOk;
  char value[8];
  std::snprintf(value, sizeof value, "0x%02X", bits);
  // The text is stored without its terminator, which ReadDosAttrib adds after reading.
  if (setxattr(r.host.c_str(), kAttrName, value, std::strlen(value), 0) != 0) {
    int e = errno;
    // Without extended attributes only the plain state can be kept.
    if ((e == ENOTSUP || e == EOPNOTSUPP) && bits == plain) return kOk;
    return kAccessDenied;
  }
  return kOk;
}

// --- Directory search --------------------------------------------------------------

namespace {

// A search in progress. The names are collected once by TryFindFirst, so entries created later do
// not appear; attributes, time and size are read from the host only when an entry's turn comes.
struct SearchState {
  std::string dir;
  std::vector<DirEntry> entries;
  std::size_t next = 0;
  std::uint8_t mask = 0;
};

// A pattern or name in the 11-character form of a directory entry.
bool ToFcb(std::string_view s, char fcb[11], bool pattern) {
  std::memset(fcb, ' ', 11);
  std::size_t dot = s.find('.');
  std::string_view base = s.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  auto fill = [&](std::string_view part, char* out, std::size_t width) {
    std::size_t k = 0;
    for (char c : part) {
      if (k >= width) break;
      if (pattern && c == '*') {
        while (k < width) out[k++] = '?';
        break;
      }
      out[k++] = c;
    }
  };
  fill(base, fcb, 8);
  fill(ext, fcb + 8, 3);
  return true;
}

bool Matches(const char pat[11], const std::string& name) {
  char n[11];
  ToFcb(name, n, false);
  for (int k = 0; k < 11; ++k)
    if (pat[k] != '?' && pat[k] != n[k]) return false;
  return true;
}

int NextMatch(SearchState& s, SearchRec& rec) {
  while (s.next < s.entries.size()) {
    // The index moves on before the tests, so an entry that is skipped is not looked at again.
    const DirEntry& e = s.entries[s.next++];
    std::string host = s.dir + "/" + e.host;
    struct stat st {};
    // An entry may have vanished since the directory was listed; it is passed over and does not
    // end the search.
    if (stat(host.c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    std::uint8_t a = HostAttr(host, st);
    // The mask widens the search and does not narrow it: hidden, system and directory entries
    // appear only when asked for, ordinary files always. Read-only and archive never exclude an
    // entry.
    if (a & (kHidden | kSysFile | kDirectory) & ~s.mask) continue;
    rec.name = e.dos;
    rec.attr = a;
    rec.time = PackHostTime(st.st_mtim.tv_sec);
    rec.size = S_ISDIR(st.st_mode) ? 0
               : st.st_size > 0x7FFFFFFF ? 0x7FFFFFFF
                                         : static_cast<std::int32_t>(st.st_size);
    return kOk;
  }
  return kNoMoreFiles;
}

}  // namespace

int TryFindFirst(std::string_view pattern, std::uint8_t attr, SearchRec& rec) {
  FlushPending();
  // The old search is dropped before anything can fail, and the new one is attached only after a
  // first match. TryFindNext after a failed TryFindFirst thus finds no state and answers
  // kNoMoreFiles.
  rec.state.reset();
  Resolved r;
  int rc = Resolve(pattern, Want::kParent, r);
  if (rc == kFileNotFound) rc = kPathNotFound;
  if (rc != 0) return rc;
  std::string leaf = UpperDos(r.leafDos);
  for (char c : leaf) {
    unsigned char u = static_cast<unsigned char>(c);
    // Control characters are tested first, which also keeps a zero byte from matching the
    // terminator in strchr. The star, the question mark and the dot are not in the list, as
    // patterns need them.
    if (u < 0x20 || std::strchr("\"+,/:;<=>[\\]| ", c) != nullptr) return kPathNotFound;
  }
  char pat[11];
  ToFcb(leaf, pat, true);
  auto s = std::make_shared<SearchState>();
  s->dir = r.host;
  s->mask = attr;
  std::vector<DirEntry> all;
  if (!ListDirectory(r.host, all)) return kPathNotFound;
  for (DirEntry& e : all)
    if (Matches(pat, e.dos)) s->entries.push_back(std::move(e));
  rc = NextMatch(*s, rec);
  if (rc != 0) return kNoMoreFiles;
  rec.state = s;
  return kOk;
}

int TryFindNext(SearchRec& rec) {
  auto* s = static_cast<SearchState*>(rec.state.get());
  if (s == nullptr) return kNoMoreFiles;
  return NextMatch(*s, rec);
}

}  // namespace dos
