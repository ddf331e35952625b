// A journal as the layer writes it (one JSON object a line, one file per
// run), read into what the ledger records of a run. Unknown fields and
// events are passed over; a line that does not parse at the very end is a
// torn write and skipped (and said), anywhere else it refuses the journal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ledger {

struct JFile {
  std::string drive, dir, name;
  std::int64_t attr = 0, size = 0, date = 0, time = 0;
  std::string sha256, sha1;
  std::optional<std::string> source;
  std::string t, prog;
};

// One diskette as it was filled: the medium in its drive and the files
// closed on it while it was there.
struct JDiskette {
  int seq = 0;
  std::string drive;
  std::optional<std::string> group;
  std::optional<std::int64_t> number, total, format, inode, mediaCount, size;
  std::optional<std::string> kind, path, serial, label, sha256;
  std::vector<JFile> files;
};

struct JModule {
  std::optional<std::string> group, module, dosDir, hostDir;
};

struct JChild {
  std::string prog, command, args, cwd, hostPath, started;
  std::optional<std::int64_t> exit, signal, error;
};

struct JPrint {
  std::string prog, printer, kind, target, t;
  std::optional<std::string> job, pdf, sha256;
  std::int64_t bytes = 0;
};

struct JPositions {
  std::string prog, lines, t;  // lines as a JSON array
};

struct JRun {
  std::string uuid, program, version, site, host, user, started, ended, status;
  std::optional<std::int64_t> edition, uid, pid, exit;
  std::string endDetail;  // "run-time error 2 at open X", "Ctrl-Break", "signal 9"
  std::optional<std::string> customer, customerLines;
  std::vector<JModule> modules;
  std::vector<JChild> children;
  std::vector<JPrint> printouts;
  std::vector<JPositions> positions;
  std::vector<JDiskette> diskettes;
  bool ended_ = false;                 // the top program's end is there
  std::vector<std::int64_t> openPids;  // processes started and not ended (on host)
  std::int64_t FileCount() const;
};

struct JournalRead {
  std::vector<JRun> runs;
  bool tornLine = false;
  std::string error;  // the journal cannot be taken: why
};

JournalRead ParseJournal(const std::string& text);

}  // namespace ledger
