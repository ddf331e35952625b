// DOS files, directories, drives, printers and dates on a POSIX host.
//
// Names are DOS paths in CP437: an optional drive letter and colon, "\" or
// "/" between components, case-insensitive per component, "." and ".." never
// above the drive root. Each call finds the drive its path names and asks it
// through one interface (files/drive.h): a host directory (files/host/) or a
// diskette image (files/fat12/) of the drive map (drives.h). Host names are shown in upper case; a
// host name that is not a valid 8.3 name is shown as a stable "~N" alias, which also opens it.
// Created files get upper-case host names; an existing entry that differs only in case is reused.
// "LPT1" and "LPT2" (any case, optional colon, in any directory) are the printers of the drive map.
//
// Host failures as DOS codes: a character DOS forbids in a name, a component
// that is no 8.3 name, a missing directory or an unmapped drive give 3, a
// missing file 2; ".." at a drive root stays at the root; a drive whose host
// directory is absent (no diskette) gives 152; a read-only file (owner write
// permission clear) or directory refuses writing, creating and erasing with 5,
// whatever the host user; a full disk gives 101; rename across drives 17.
// Untyped files buffer up to 64 KB: a failed write is reported by the call
// that sends it to the host (write, size, stamp, close) and again at the
// close, so it cannot go unseen. A printer that cannot be reached or written
// waits its timeout, then gives 152 not ready, 159 out of paper (host disk
// full), 150 write protected or 160 write fault (see printers/printer.h).
//
// Dates and times (clock.h) and free bytes and capacity (disk_space.h) come
// with this header; the program start, which stands above the files, has its
// own (exec.h).
//
// Every operation named Try... returns a DOS error code (0 = success) and
// never throws. The operations without Try throw dos::RuntimeError with the
// code and a WHERE such as "open ZORVA.KUN", the run-time error report of an
// untested operation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dos/clock.h"
#include "dos/disk_space.h"
#include "dos/errors.h"
#include "dos/text.h"

namespace dos {

// --- Text files ----------------------------------------------------------------
// Lines are written with CR LF. Reading: CR LF, LF or CR end a line; at most
// 255 characters of a line are kept and the rest of it is skipped; Ctrl-Z or
// the physical end ends the file; reading past the end gives empty lines.
// Writes to a printer reach the device at once.
class TextFile {
 public:
  TextFile();
  ~TextFile();  // closes quietly
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  void Assign(std::string_view name);
  const String& Name() const;

  [[nodiscard]] int TryReset();    // open for reading
  [[nodiscard]] int TryRewrite();  // create, replacing an existing file
  [[nodiscard]] int TryAppend();   // open for writing at the end (before a trailing Ctrl-Z)
  [[nodiscard]] int TryClose();
  [[nodiscard]] int TryReadLn(String& line);
  [[nodiscard]] int TryWrite(std::string_view text);
  [[nodiscard]] int TryWriteLn(std::string_view text = {});
  [[nodiscard]] bool Eof();  // true when no character remains or the next one is Ctrl-Z

  void Reset();                       // "open NAME"
  void Rewrite();                     // "create NAME"
  void Append();                      // "append NAME"
  void Close();                       // "close NAME"
  String ReadLn();                    // "read NAME"
  void Write(std::string_view text);  // "write NAME"
  void WriteLn(std::string_view text = {});
  template <std::size_t N>
  void Write(const Text<N>& t) {
    Write(t.view());
  }
  template <std::size_t N>
  void WriteLn(const Text<N>& t) {
    WriteLn(t.view());
  }

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// --- Untyped files, record size 1 ----------------------------------------------
class File {
 public:
  File();
  ~File();  // closes quietly
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  void Assign(std::string_view name);
  const String& Name() const;

  [[nodiscard]] int TryReset();          // open an existing file in the default mode: read-write
  [[nodiscard]] int TryResetReadOnly();  // open an existing file for reading only
  [[nodiscard]] int TryRewrite();        // create, or empty an existing file; read-write
  // Reads up to count bytes; got = bytes read (0 at the end).
  [[nodiscard]] int TryBlockRead(void* buf, int count, int& got);
  // Writes count bytes; written = bytes written. Fewer than asked is 101.
  [[nodiscard]] int TryBlockWrite(const void* buf, int count, int& written);
  [[nodiscard]] int TryFileSize(std::int32_t& size);
  [[nodiscard]] int TryGetFTime(std::uint32_t& packed);  // DOS packed date/time, local time
  [[nodiscard]] int TrySetFTime(std::uint32_t packed);   // takes effect on the host at once
  [[nodiscard]] int TryClose();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// --- Names, attributes, directories ----------------------------------------------
[[nodiscard]] int TryErase(std::string_view name);
// 5 when the target exists.
[[nodiscard]] int TryRename(std::string_view from, std::string_view to);
[[nodiscard]] int TryGetFAttr(std::string_view name, std::uint8_t& attr);
// On a host file system without user extended attributes only the plain
// states can be kept (archive, with or without read-only); asking for hidden,
// system or a cleared archive bit there gives 5 (read-only is set all the same).
[[nodiscard]] int TrySetFAttr(std::string_view name, std::uint8_t attr);
// Makes a directory current, and its drive the current drive; the host working
// directory follows, so that children start there.
[[nodiscard]] int TryChDir(std::string_view path);
// The current directory of a drive (0 = current drive, 1 = A): "C:\ZORVA".
String CurrentDir(int drive = 0);
int CurrentDrive();  // 1 = A

// --- Directory search --------------------------------------------------------------
// DOS wildcards ("*.*" also matches names without extension, "?" one
// character); the attribute mask as DOS treats it: normal, read-only and
// archive files are always found, hidden, system and directories only when
// their bit is in the mask; "." and ".." never. Entries come in a stable,
// sorted order.
struct SearchRec {
  Text<12> name;  // DOS name in upper case (or its ~N alias)
  std::uint8_t attr = 0;
  std::uint32_t time = 0;  // packed DOS date/time
  std::int32_t size = 0;
  std::shared_ptr<void> state;  // the layer's cursor into the listing
};
// 18 when there is none, or no more.
[[nodiscard]] int TryFindFirst(std::string_view pattern, std::uint8_t attr, SearchRec& rec);
[[nodiscard]] int TryFindNext(SearchRec& rec);

// --- Host words ---------------------------------------------------------------------
// A text file the program reads as code page 437 that an editor saved as
// UTF-8 shows only its symptoms (a setting cut in the wrong column): this
// names it, with its DOS and host paths and the first line beyond ASCII, as a
// warning (host_log.h). A file that is code page 437, or cannot be read,
// gives none.
void WarnIfUtf8(std::string_view name);

}  // namespace dos
