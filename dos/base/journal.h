// The delivery journal: what each run did, one JSON object per line, for the
// site's ledger to take in later.
//
// Named by a line "LEDGER DIR" of the drive map (relative to the map file's
// directory); without one nothing is journalled and nothing here costs a
// system call. Each run writes DIR/<run id>.ndjson, where the run id is a
// UUID (version 4, lower case): taken from ZORVA_RUN_ID when that holds a
// valid one (a child of a run joins it), else made at the first event and put
// into the environment, so that every program started from here joins.
//
// Every line is one write(2) of the whole object and its "\n", on a file
// opened O_APPEND, without blocking and without following a link, so that a
// parent and its children append to one file, a kill leaves whole lines up
// to it, and a FIFO or a link planted there is never written through. Every
// line starts with "v", "run", "t" (UTC, milliseconds), "pid", "prog" and
// "ev", then the event's own fields.
//
// A journal that cannot be written (its directory missing or unwritable, a
// link or no regular file at its place, a full disk, a short write) is noted
// once with its host cause (JournalFailure), logged, and journalling stops
// for this process: the program runs on exactly as it would without one.
//
// Text from the DOS side is CP437 and becomes its Unicode characters (Dos);
// host text that is not valid UTF-8 is kept with U+FFFD in place of its bad
// bytes (Host).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace dos::detail {

using Json = nlohmann::ordered_json;

// The journal directory ("" = none); set by the drive map. Setting it
// forgets an earlier failure and the open file.
void SetJournalDir(std::string dir);
const std::string& JournalDir();
// Whether events go anywhere: a directory is set and no failure stopped it.
bool Journalling();
// The program as the events name it ("ZORVA.EXE") and its edition (0 = none).
void SetJournalProgram(std::string name, int edition);
int JournalEdition();

// Appends one event: ev and the fields of the object fields, after the
// common ones.
void JournalEvent(std::string_view ev, const Json& fields = Json::object());

// The run id of this process (made, and exported, at the first call), and
// whether this process made it rather than joining its parent's.
const std::string& RunId();
bool RunIdMadeHere();
// Forgets the run id, so that the next event takes it again (for tests).
void ForgetRunId();
bool ValidRunId(std::string_view id);

// The first failure, as one line ("the journal /x/ledger/....ndjson cannot be
// written: No space left on device"), or "".
const std::string& JournalFailure();

// CP437 text as a JSON string's UTF-8; host text made valid UTF-8.
std::string Dos(std::string_view cp437);
std::string Host(std::string_view text);

// SHA-256 and SHA-1 of a byte stream together (OpenSSL EVP), as lower-case
// hex.
class Digests {
 public:
  Digests();
  ~Digests();
  Digests(const Digests&) = delete;
  Digests& operator=(const Digests&) = delete;
  void Reset();
  void Add(const void* data, std::size_t n);
  // The hex digests of what was added; Reset before the next stream.
  void Finish(std::string& sha256, std::string& sha1);

 private:
  struct Contexts;
  Contexts* c_;
};

// The same off the program's thread, for the files of a delivery: the bytes
// are handed (copied, or a block given up by the writer) to a helper thread
// that hashes them while the program goes on, and the event that carries the digests is written by
// the helper once they are done. Events stay in their order: any other event waits for the helper
// to be done first. A bounded number of blocks waits there.
class BackgroundDigests {
 public:
  BackgroundDigests();
  ~BackgroundDigests();
  BackgroundDigests(const BackgroundDigests&) = delete;
  BackgroundDigests& operator=(const BackgroundDigests&) = delete;
  void Reset();
  void Add(const void* data, std::size_t n);
  // The first n bytes of block (of size bytes), which the helper owns from
  // now on: no copy. It goes back to JournalBlock once hashed.
  void Adopt(std::unique_ptr<char[]> block, std::size_t n, std::size_t size);
  // Journals ev with the fields fields() makes (on the helper thread, from
  // what it captured), whose "sha256" and "sha1" (null there) get the
  // digests of what was added. The stream is done with then.
  void Journal(std::string_view ev, std::function<Json()> fields);

 private:
  struct Stream;
  // Bytes not handed over yet: copied ones, or a block given up.
  struct Piece {
    std::vector<char> copy;
    std::unique_ptr<char[]> owned;
    std::size_t n = 0, size = 0;
    const char* data() const { return owned ? owned.get() : copy.data(); }
  };
  using Pieces = std::vector<Piece>;
  void HandPending();
  std::shared_ptr<Pieces> TakePending();
  static void Recycle(Pieces& pieces);
  std::shared_ptr<Stream> s_;  // shared with the helper's work on it
  std::vector<char> pending_;  // copied bytes, after the pieces
  Pieces pieces_;
  std::size_t pendingBytes_ = 0;
};

// A writer's block of size bytes for Adopt: one the helper is done with,
// whose pages are in place already, else a new one.
std::unique_ptr<char[]> JournalBlock(std::size_t size);

// Until the helper thread has written every event handed to it.
void DrainJournal();

}  // namespace dos::detail
