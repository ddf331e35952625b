/*
 * Takes journal files into the ledger one by one. Each path passes a check of its name, a guarded
 * read, the parser and, for each run without an end, a test whether its writer is still at work,
 * before StoreRun records it. A journal that cannot be read or parsed is reported on err, counted
 * as refused and skipped, so the others still get their turn.
 */
#include "ledger/ingest.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "ledger/journal.h"
#include "ledger/store.h"

namespace ledger {
namespace {

// Signal 0 delivers nothing and only tests that the process exists; EPERM means it exists under
// another account. Zero and negative values are turned away first, since kill would take them as
// process groups.
bool Alive(std::int64_t pid) {
  if (pid <= 0) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string ThisHost() {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return host;
}

// "<uuid>.ndjson" -> uuid, "" for another name.
std::string UuidOfName(const std::string& path) {
  std::string base = path.substr(path.find_last_of('/') + 1);
  // A UUID has 36 characters and ".ndjson" has 7, so only names of 43 characters qualify.
  if (base.size() != 36 + 7 || base.substr(36) != ".ndjson") return "";
  return base.substr(0, 36);
}

}  // namespace

std::vector<std::string> JournalsIn(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() > 7 && name.substr(name.size() - 7) == ".ndjson")
      out.push_back(dir + "/" + name);
  }
  closedir(d);
  // readdir promises no order; sorting makes the order of ingest follow the names.
  std::sort(out.begin(), out.end());
  return out;
}

IngestCounts Ingest(Database& db, const std::vector<std::string>& journals, bool quiet,
                    std::FILE* out, std::FILE* err) {
  IngestCounts c;
  const std::string host = ThisHost();
  for (const std::string& path : journals) {
    // A journal taken before is known by its name, without reading it again.
    if (std::string uuid = UuidOfName(path); !uuid.empty() && RunByUuid(db, uuid) != 0) {
      ++c.known;
      continue;
    }
    // A link in the journal directory (another account's) is never followed.
    struct stat before {};
    std::string text, why;
    // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps the open from hanging on a
    // FIFO. The type is then checked with fstat on the descriptor, so it applies to the very file
    // that is read.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      why = errno == ELOOP ? "a symbolic link, not followed" : std::strerror(errno);
    } else if (fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) {
      why = "no regular file";
    } else {
      char buf[65536];
      for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // A read error also ends the loop, and the text read so far is discarded with the journal.
        if (n < 0) why = std::strerror(errno);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
      }
    }
    if (fd >= 0) close(fd);
    if (!why.empty()) {
      std::fprintf(err, "zorva-ledger: %s: %s\n", path.c_str(), why.c_str());
      ++c.refused;
      continue;
    }
    JournalRead j = ParseJournal(text);
    if (!j.error.empty()) {
      std::fprintf(err, "zorva-ledger: %s: %s: the journal is not taken\n", path.c_str(),
                   j.error.c_str());
      ++c.refused;
      continue;
    }
    for (const JRun& run : j.runs) {
      if (!run.ended_) {
        // Its writer may still be at work: a process of it alive, or the file growing.
        bool alive = false;
        // Process ids mean something only on their own host. For a run from another host the
        // file's age decides: modified less than 600 seconds ago counts as still being written.
        if (run.host.empty() || run.host == host) {
          for (std::int64_t pid : run.openPids) alive = alive || Alive(pid);
        } else {
          alive = std::time(nullptr) - before.st_mtime < 600;
        }
        // Compared with the state taken before reading: a new size or modification time means a
        // writer is active, and the text in hand may be out of date. A file that has vanished is
        // left waiting as well.
        struct stat after {};
        if (stat(path.c_str(), &after) != 0 || after.st_size != before.st_size ||
            after.st_mtim.tv_nsec != before.st_mtim.tv_nsec || after.st_mtime != before.st_mtime)
          alive = true;
        if (alive) {
          if (!quiet)
            std::fprintf(out, "%s: run %s is still being written: left for a later ingest\n",
                         path.c_str(), run.uuid.c_str());
          ++c.waiting;
          continue;
        }
      }
      // A torn last line does not refuse the journal; the runs read from the lines before it are
      // still stored.
      if (j.tornLine)
        std::fprintf(err, "zorva-ledger: %s: the last line is torn (cut off mid-write): skipped\n",
                     path.c_str());
      std::int64_t id = StoreRun(db, run, path);
      // An id of 0 counts as already known, a case the name check above cannot catch for a journal
      // not named after its run.
      if (id == 0) {
        ++c.known;
        continue;
      }
      ++c.recorded;
      if (!quiet)
        std::fprintf(out, "%s: recorded as run %lld (%s): %s, %lld files on %zu diskettes\n",
                     path.c_str(), static_cast<long long>(id), run.uuid.c_str(), run.status.c_str(),
                     static_cast<long long>(run.FileCount()), run.diskettes.size());
    }
  }
  return c;
}

}  // namespace ledger
