// Program start: a host program in the place of a DOS one.
//
// The child gets the environment (DOSDRIVES naming the drive map in use, so
// that it sees the same drives; without a map file a generated one naming C:
// as the parent's start directory, kept for the child's lifetime), the
// terminal, the shared video memory (DOS_VIDEO_FD, inherited), and the host
// directory of the current DOS directory as its working directory. It runs
// as a job of its own: a process group, in the terminal's foreground while
// it runs (WaitedChild), so that a signal that ends the parent ends it and
// whatever it started.
//
// A program named without an extension is 2, file not found, even when a
// host file of that name exists. Too long a program part (over 79
// characters) is 3, path not found: DOS
// cannot name such a file. Too long an argument part (over 126 characters) is
// 11, invalid format: it does not fit the command tail.

#include "dos/exec.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dos/base/child_start.h"
#include "dos/base/console_hooks.h"
#include "dos/base/journal.h"
#include "dos/base/log.h"
#include "dos/base/words.h"
#include "dos/console/backend.h"
#include "dos/files.h"
#include "dos/files/paths.h"
#include "dos/process/site_lock.h"
#include "dos/process/waited_child.h"

namespace dos {

using namespace detail;

namespace {

int ExecError(int err, const std::string& host) {
  switch (err) {
    case ENOENT: {
      struct stat st {};
      // The file is there but its interpreter is not.
      return stat(host.c_str(), &st) == 0 ? kInvalidFormat : kFileNotFound;
    }
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return kAccessDenied;
    case ENOMEM:
    case E2BIG:
      return kNotEnoughMemory;
    case ENOEXEC:
    case ELIBBAD:
    case EINVAL:
      return kInvalidFormat;
    default:
      return kInvalidFormat;
  }
}

// A drive map for children when this process runs without a map file.
class GeneratedMap {
 public:
  ~GeneratedMap() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  bool Write() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp != nullptr && *tmp != 0 ? tmp : "/tmp";
    std::string name = dir + "/dosdrives-XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back(0);
    int fd = mkstemp(buf.data());
    if (fd < 0) return false;
    path_ = buf.data();
    std::string text;
    for (int n = 1; n <= 26; ++n)
      if (const Drive* d = DriveAt(n))
        text += std::string(1, static_cast<char>('A' + n - 1)) + ": " + d->MapEntry() + "\n";
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

namespace {

// A child's start and end as the journal records them.
struct ChildRun {
  bool announced = false;  // "child" went out
  int status = -1;         // its wait status, -1 when it did not run
};

int StartAndWait(std::string_view program, std::string_view args, ChildRun& run);

void JournalChild(std::string_view program, std::string_view args, const std::string& host) {
  JournalEvent("child", {{"command", Dos(program)},
                         {"args", Dos(args)},
                         {"cwd", Dos(CurrentDir().view())},
                         {"host_path", host.empty() ? Json(nullptr) : Json(Host(host))}});
}

void JournalChildEnd(std::string_view program, const ChildRun& run, int rc) {
  bool exited = run.status >= 0 && WIFEXITED(run.status);
  bool signalled = run.status >= 0 && WIFSIGNALED(run.status);
  JournalEvent("child_end", {{"command", Dos(program)},
                             {"exit", exited ? Json(WEXITSTATUS(run.status)) : Json(nullptr)},
                             {"signal", signalled ? Json(WTERMSIG(run.status)) : Json(nullptr)},
                             {"error", rc != kOk ? Json(rc) : Json(nullptr)}});
}

}  // namespace

// A start that fails goes into the host log: the operator's screen shows it
// only until Enter.
int TryExec(std::string_view program, std::string_view args) {
  ChildRun run;
  int rc = StartAndWait(program, args, run);
  if (Journalling()) {
    if (!run.announced) JournalChild(program, args, {});
    JournalChildEnd(program, run, rc);
  }
  if (rc != kOk) {
    std::string event = "start of " + ToUtf8(program);
    if (!args.empty()) event.append(" ").append(ToUtf8(args));
    event.append(" failed with DOS error ").append(std::to_string(rc));
    LogEvent(event);
  }
  return rc;
}

namespace {

int StartAndWait(std::string_view program, std::string_view args, ChildRun& run) {
  FlushPending();
  LetGoOnEveryDrive();
  if (program.empty()) return kFileNotFound;
  if (program.size() > 79) return kPathNotFound;
  if (args.size() > 126) return kInvalidFormat;
  Target t;
  PathFacts r;
  if (int rc = ParseDosPath(program, true, t); rc != 0) return rc;
  if (t.printer != 0) return kAccessDenied;
  if (int rc = t.on->Locate(t.path, false, r); rc != 0) return rc;
  if (r.isRoot || !r.isRegular) return kAccessDenied;
  // A program file is named with its extension; the loader adds none, and a
  // file without one is no program (even if the host could run it).
  std::string_view last = program.substr(program.find_last_of("\\/:") + 1);
  if (std::size_t dot = last.find('.'); dot == std::string_view::npos || dot + 1 == last.size())
    return kFileNotFound;

  ChildSetup setup;
  setup.argv.push_back(r.host);
  for (std::string& w : SplitAtBlanks(ToUtf8(args), " ")) setup.argv.push_back(std::move(w));
  setup.input = setup.output = setup.errors = kChildInherit;
  setup.dir = DriveAt(CurrentDriveNumber())->HostCwd();

  GeneratedMap generated;
  if (MapFileInUse().empty()) {
    if (!generated.Write()) return kNotEnoughMemory;
    setup.env.push_back("DOSDRIVES=" + generated.path());
  }

  ConsoleBackend* backend = CurrentBackend();
  if (backend != nullptr) backend->BeforeChild();
  std::fflush(nullptr);
  // The site's locks go with the program: what it starts runs in our run.
  if (std::string locks = LocksForChildEntry(!generated.path().empty()); !locks.empty())
    setup.env.push_back(locks);
  WaitedChild waited;  // a job of its own; a signal that ends us reaches it first
  setup.inChild = [&waited] {
    waited.InChild();
    KeepLocksAcrossExec();
  };
  if (Journalling()) {
    JournalChild(program, args, r.host);
    run.announced = true;
  }
  Child child = StartChild(setup);
  waited.Started(child.pid);
  int result = kOk;
  if (child.pid < 0) {
    result = kNotEnoughMemory;
  } else {
    // A failed start is reaped already; the terminal is taken back.
    int status = waited.Wait();
    if (child.error == 0) run.status = status;
    ReleaseGuard(child.pid);
    if (child.error != 0) result = ExecError(child.error, r.host);
  }
  OutsideChangeOnEveryDrive();
  if (backend != nullptr) backend->AfterChild();
  return result;
}

}  // namespace

}  // namespace dos
