// The delivery journal.

#include "dos/base/journal.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "dos/base/host_io.h"
#include "dos/base/log.h"
#include "dos/clock.h"
#include "dos/cp437.h"

namespace dos::detail {
namespace {

std::string journalDir;
std::string journalFile;  // the run's file, once the first event named it
std::string failure;
std::atomic<bool> failed{false};  // the helper thread may set it
bool failureLogged = false;
std::string program;
int edition = 0;
std::string runId;
bool madeHere = false;
int fd = -1;

void Utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The length of the valid UTF-8 character at s[i], or 0.
std::size_t ValidAt(std::string_view s, std::size_t i) {
  if (static_cast<unsigned char>(s[i]) < 0x80) return 1;
  char32_t cp = 0;
  return Utf8At(s, i, cp);
}

std::string Uuid4() {
  unsigned char b[16];
  std::size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < sizeof b) {
    // No kernel randomness: time and pid still make a run id no other run has.
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t mix[2] = {
        static_cast<std::uint64_t>(now.tv_sec) * 1000000007u ^
            static_cast<std::uint64_t>(now.tv_nsec),
        static_cast<std::uint64_t>(getpid()) << 32 ^ static_cast<std::uint64_t>(clock())};
    std::memcpy(b, mix, sizeof b);
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

// Noted once; logged by the program's thread (LogFailureOnce).
void Fail(const std::string& why) {
  if (!failed) {
    failure = "the journal " + (journalFile.empty() ? journalDir : journalFile) +
              " cannot be written: " + why;
    failed = true;
  }
  if (fd >= 0) close(fd);
  fd = -1;
}

// The run's file, opened once: appended to without blocking, never through a
// link, and only when it is a regular file. A new one is as writable as the
// umask lets it be, so that a site's operators share the directory.
bool Open() {
  if (fd >= 0) return true;
  journalFile = JoinHost(journalDir, RunId() + ".ndjson");
  fd = open(journalFile.c_str(),
            O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    int err = errno;
    Fail(err == ELOOP   ? "it is a symbolic link (not followed)"
         : err == ENXIO ? "it is a FIFO that no program reads"
                        : std::strerror(err));
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Fail("it is no regular file");
    return false;
  }
  return true;
}

// One write of the whole line (to a regular file: no SIGPIPE to hold back).
void WriteLine(const std::string& line) {
  ssize_t w;
  do {
    w = write(fd, line.data(), line.size());
  } while (w < 0 && errno == EINTR);
  int err = errno;
  if (w < 0) {
    Fail(err == EAGAIN ? "it takes no more now" : std::strerror(err));
  } else if (static_cast<std::size_t>(w) != line.size()) {
    Fail("it took a part of a line only (" + std::to_string(w) + " of " +
         std::to_string(line.size()) + " bytes)");
  }
}

}  // namespace

void SetJournalDir(std::string dir) {
  DrainJournal();
  if (fd >= 0) close(fd);
  fd = -1;
  journalDir = std::move(dir);
  journalFile.clear();
  failure.clear();
  failed = false;
  failureLogged = false;
}
const std::string& JournalDir() { return journalDir; }
bool Journalling() { return !journalDir.empty() && !failed; }

void SetJournalProgram(std::string name, int ed) {
  program = std::move(name);
  edition = ed;
}
int JournalEdition() { return edition; }

bool ValidRunId(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return id[14] == '4' && (id[19] == '8' || id[19] == '9' || id[19] == 'a' || id[19] == 'b');
}

const std::string& RunId() {
  if (runId.empty()) {
    const char* env = std::getenv("ZORVA_RUN_ID");
    if (env != nullptr && ValidRunId(env)) {
      runId = env;
    } else {
      runId = Uuid4();
      madeHere = true;
      setenv("ZORVA_RUN_ID", runId.c_str(), 1);
    }
  }
  return runId;
}
bool RunIdMadeHere() {
  RunId();
  return madeHere;
}

void ForgetRunId() {
  DrainJournal();
  runId.clear();
  madeHere = false;
  if (fd >= 0) close(fd);
  fd = -1;
}

const std::string& JournalFailure() {
  DrainJournal();
  return failure;
}

namespace {

// getpid(2) once per process, not once per line; a forked child asks again.
pid_t Pid() {
  static pid_t pid = [] {
    pthread_atfork(nullptr, nullptr, [] { pid = 0; });
    return getpid();
  }();
  if (pid == 0) pid = getpid();
  return pid;
}

void WriteEvent(std::string_view ev, const Json& fields, const std::string& stamp) {
  if (!Journalling() || !Open()) return;
  if (program.empty()) {
    program = program_invocation_short_name;
    for (char& c : program) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  Json line = Json::object();
  line["v"] = 1;
  line["run"] = RunId();
  line["t"] = stamp;
  line["pid"] = static_cast<long long>(Pid());
  line["prog"] = Host(program);
  line["ev"] = std::string(ev);
  for (auto it = fields.begin(); it != fields.end(); ++it) line[it.key()] = it.value();
  // Every string is valid UTF-8 by now (Dos, Host); replace stays as the net.
  WriteLine(line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
}

// The helper thread and its queue. Never destroyed: the thread may still
// wait on them while the process exits. A forked child starts without a
// helper (it has none).
struct Helper {
  std::mutex m;
  std::condition_variable work, done;
  std::deque<std::function<void()>> tasks;
  bool busy = false;
  bool started = false;
  // Blocks the helper is done with, for the next writer (JournalBlock).
  std::vector<std::unique_ptr<char[]>> blocks;
  std::size_t blockSize = 0;
};
Helper* helper = nullptr;
constexpr std::size_t kMaxTasks = 16;

void HelperLoop(Helper* h) {
  std::unique_lock<std::mutex> lock(h->m);
  for (;;) {
    h->work.wait(lock, [h] { return !h->tasks.empty(); });
    std::function<void()> task = std::move(h->tasks.front());
    h->tasks.pop_front();
    h->busy = true;
    h->done.notify_all();  // space in the queue
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
    h->busy = false;
    h->done.notify_all();
  }
}

Helper& TheHelper() {
  if (helper == nullptr) {
    helper = new Helper;
    static bool once = [] {
      pthread_atfork(nullptr, nullptr, [] { helper = nullptr; });
      return true;
    }();
    (void)once;
  }
  return *helper;
}

void Hand(std::function<void()> task) {
  Helper& h = TheHelper();
  std::unique_lock<std::mutex> lock(h.m);
  if (!h.started) {
    // The helper takes no signal: they are the program's.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    std::thread(HelperLoop, &h).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    h.started = true;
  }
  h.done.wait(lock, [&h] { return h.tasks.size() < kMaxTasks; });
  h.tasks.push_back(std::move(task));
  h.work.notify_one();
}

// The program's work for the helper, handed over in batches: a hand-over
// wakes the helper, which costs more than the hashing of a small file.
std::vector<std::function<void()>> batch;
std::size_t batchBytes = 0;
constexpr std::size_t kBatchBytes = 1 << 20, kBatchTasks = 32;

void SendBatch() {
  if (batch.empty()) return;
  Hand([tasks = std::move(batch)] {
    for (const std::function<void()>& t : tasks) t();
  });
  batch.clear();
  batchBytes = 0;
}

void Queue(std::function<void()> task, std::size_t bytes) {
  batch.push_back(std::move(task));
  batchBytes += bytes;
  if (batchBytes >= kBatchBytes || batch.size() >= kBatchTasks) SendBatch();
}

}  // namespace

namespace {

void LogFailureOnce() {
  if (failed && !failureLogged) {
    failureLogged = true;
    LogEvent(failure);
  }
}

}  // namespace

void DrainJournal() {
  SendBatch();
  if (helper != nullptr) {
    std::unique_lock<std::mutex> lock(helper->m);
    helper->done.wait(lock, [] { return helper->tasks.empty() && !helper->busy; });
  }
  LogFailureOnce();
}

void JournalEvent(std::string_view ev, const Json& fields) {
  if (!Journalling()) return;
  DrainJournal();
  WriteEvent(ev, fields, UtcStamp());
  LogFailureOnce();
}

// Its digests are made on the helper thread, at their first use there.
struct BackgroundDigests::Stream {
  std::unique_ptr<Digests> made;
  Digests& digests() {
    if (!made) made = std::make_unique<Digests>();
    return *made;
  }
};

// A large file's bytes go to the helper in parts of this much.
constexpr std::size_t kBatch = 1 << 20;

BackgroundDigests::BackgroundDigests() : s_(std::make_shared<Stream>()) {}
BackgroundDigests::~BackgroundDigests() = default;

void BackgroundDigests::Reset() {
  pending_.clear();
  pieces_.clear();
  pendingBytes_ = 0;
  std::shared_ptr<Stream> s = s_;
  Queue([s] { s->digests().Reset(); }, 0);
}

void BackgroundDigests::Add(const void* data, std::size_t n) {
  pending_.insert(pending_.end(), static_cast<const char*>(data),
                  static_cast<const char*>(data) + n);
  pendingBytes_ += n;
  if (pendingBytes_ >= kBatch) HandPending();
}

namespace {

// A new block each time would go back to the system once freed and come
// back page by page; the helper keeps them under its lock (a forked child
// starts again with a helper of its own).
constexpr std::size_t kPoolBlocks = 64;

void GiveBack(std::unique_ptr<char[]> block, std::size_t size) {
  Helper& h = TheHelper();
  std::lock_guard<std::mutex> lock(h.m);
  if (size == h.blockSize && h.blocks.size() < kPoolBlocks) h.blocks.push_back(std::move(block));
}

}  // namespace

std::unique_ptr<char[]> JournalBlock(std::size_t size) {
  {
    Helper& h = TheHelper();
    std::lock_guard<std::mutex> lock(h.m);
    if (size != h.blockSize) {
      h.blocks.clear();
      h.blockSize = size;
    }
    if (!h.blocks.empty()) {
      std::unique_ptr<char[]> block = std::move(h.blocks.back());
      h.blocks.pop_back();
      return block;
    }
  }
  return std::unique_ptr<char[]>(new char[size]);
}

void BackgroundDigests::Adopt(std::unique_ptr<char[]> block, std::size_t n, std::size_t size) {
  if (!pending_.empty()) {
    Piece copied;
    copied.n = pending_.size();
    copied.copy = std::move(pending_);
    pending_.clear();
    pieces_.push_back(std::move(copied));
  }
  Piece p;
  p.owned = std::move(block);
  p.n = n;
  p.size = size;
  pieces_.push_back(std::move(p));
  pendingBytes_ += n;
  if (pendingBytes_ >= kBatch) HandPending();
}

void BackgroundDigests::Recycle(Pieces& pieces) {
  for (Piece& p : pieces)
    if (p.owned) GiveBack(std::move(p.owned), p.size);
}

std::shared_ptr<BackgroundDigests::Pieces> BackgroundDigests::TakePending() {
  auto all = std::make_shared<Pieces>(std::move(pieces_));
  pieces_.clear();
  if (!pending_.empty()) {
    Piece copied;
    copied.n = pending_.size();
    copied.copy = std::move(pending_);
    pending_.clear();
    all->push_back(std::move(copied));
  }
  pendingBytes_ = 0;
  return all;
}

void BackgroundDigests::HandPending() {
  if (pendingBytes_ == 0) return;
  std::shared_ptr<Stream> s = s_;
  std::size_t n = pendingBytes_;
  std::shared_ptr<Pieces> pieces = TakePending();
  Queue(
      [s, pieces] {
        for (const Piece& p : *pieces) s->digests().Add(p.data(), p.n);
        Recycle(*pieces);
      },
      n);
}

void BackgroundDigests::Journal(std::string_view ev, std::function<Json()> fields) {
  std::shared_ptr<Stream> s = s_;
  std::string stamp = UtcStamp(), name(ev);
  auto f = std::make_shared<std::function<Json()>>(std::move(fields));
  std::size_t n = pendingBytes_;
  std::shared_ptr<Pieces> pieces = TakePending();
  Queue(
      [s, stamp, name, f, pieces] {
        for (const Piece& p : *pieces) s->digests().Add(p.data(), p.n);
        Recycle(*pieces);
        std::string sha256, sha1;
        s->digests().Finish(sha256, sha1);
        Json j = (*f)();
        j["sha256"] = sha256;
        j["sha1"] = sha1;
        WriteEvent(name, j, stamp);
      },
      n);
}

std::string Dos(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) {
    auto b = static_cast<unsigned char>(c);
    // Controls stay controls in JSON (escaped there), not the screen's glyphs.
    Utf8(out, b < 0x20 || b == 0x7F ? static_cast<char32_t>(b) : Cp437ToUnicode(b));
  }
  return out;
}

std::string Host(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = ValidAt(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      n = 1;
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

struct Digests::Contexts {
  EVP_MD_CTX* sha256 = EVP_MD_CTX_new();
  EVP_MD_CTX* sha1 = EVP_MD_CTX_new();
};

Digests::Digests() : c_(new Contexts) { Reset(); }
Digests::~Digests() {
  EVP_MD_CTX_free(c_->sha256);
  EVP_MD_CTX_free(c_->sha1);
  delete c_;
}

void Digests::Reset() {
  EVP_DigestInit_ex(c_->sha256, EVP_sha256(), nullptr);
  EVP_DigestInit_ex(c_->sha1, EVP_sha1(), nullptr);
}

void Digests::Add(const void* data, std::size_t n) {
  EVP_DigestUpdate(c_->sha256, data, n);
  EVP_DigestUpdate(c_->sha1, data, n);
}

void Digests::Finish(std::string& sha256, std::string& sha1) {
  auto hex = [](EVP_MD_CTX* ctx) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    std::string s;
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned i = 0; i < len; ++i) {
      s += kHex[md[i] >> 4];
      s += kHex[md[i] & 15];
    }
    return s;
  };
  sha256 = hex(c_->sha256);
  sha1 = hex(c_->sha1);
}

}  // namespace dos::detail
