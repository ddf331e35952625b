// One run at a time per site (site_lock.h).

#include "dos/process/site_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

#include "dos/base/host_io.h"
#include "dos/base/log.h"
#include "dos/command_line.h"
#include "dos/files/paths.h"

namespace dos::detail {
namespace {

constexpr const char* kLockNames[] = {"site", "LPT1", "LPT2"};
constexpr const char* kHandedDown = "DOS_SITE_LOCKS";

struct Held {
  const char* name;
  int fd;
  bool mine;      // taken here, not handed down: its words are ours
  bool writable;  // the words could be written
};

std::vector<Held> held;
std::vector<int> heldFds;
// Started by a program without a drive map, on the map it made for its
// children: no site, and none for what this one starts.
bool noSite = false;
constexpr const char* kNoSite = "none";

void Remember(const Held& h) {
  held.push_back(h);
  heldFds.push_back(h.fd);
}

// Our end: the words go with the lock, so that nobody is named for a lock
// that is free. (A holder killed leaves them; the next holder overwrites.)
void EmptyAtEnd() {
  for (const Held& h : held)
    if (h.mine && h.writable && ftruncate(h.fd, 0) != 0) {
      // left as they are: the next holder overwrites them
    }
}

std::string Account() {
  char buf[4096];
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr)
    return found->pw_name;
  return "uid " + std::to_string(getuid());
}

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "?";
  return name;
}

std::string Words() {
  time_t now = time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  char since[32];
  std::strftime(since, sizeof since, "%Y-%m-%dT%H:%M:%S", &t);
  return "account=" + Account() + " host=" + HostName() + " pid=" + std::to_string(getpid()) +
         " program=" + program_invocation_short_name + " since=" + since + "\n";
}

// Written over the last holder's, then cut to their length, so that a
// start refused meanwhile reads whole words, the last holder's or ours.
void WriteWords(int fd) {
  std::string w = Words();
  if (pwrite(fd, w.data(), w.size(), 0) == static_cast<ssize_t>(w.size()) &&
      ftruncate(fd, static_cast<off_t>(w.size())) != 0) {
    // a longer tail of the last holder's stays after our line; a reader takes the first
  }
}

// Who holds the lock of fd, as its holder wrote it: "anna on ws1
// (ZORVA.EXE, pid 4711) since 2027-01-02 03:04:05". The file is the
// group's: what it holds is read bounded and made one safe line.
std::string Holder(int fd) {
  char buf[512];
  ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
  std::map<std::string, std::string> w;
  std::string text(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  text = text.substr(0, text.find('\n'));
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    if (std::size_t eq = word.find('='); eq != std::string::npos)
      w[word.substr(0, eq)] = OneLine(word.substr(eq + 1), 64);
    at = end + 1;
  }
  bool stale = false;
  // On this host a holder that is gone left its words behind: a holder that
  // could not write its own has the lock.
  if (w.count("pid") != 0 && w["host"] == HostName()) {
    char* end = nullptr;
    long pid = std::strtol(w["pid"].c_str(), &end, 10);
    stale = *end == 0 && pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
  }
  if (stale || w.count("account") == 0 || w.count("pid") == 0) return {};
  std::string since = w["since"];
  if (since.size() > 10 && since[10] == 'T') since[10] = ' ';
  return w["account"] + " on " + (w.count("host") ? w["host"] : "?") + " (" +
         (w.count("program") ? w["program"] + ", " : "") + "pid " + w["pid"] + ")" +
         (since.empty() ? "" : " since " + since);
}

// "the site /srv/zorva" or "LPT2 of the site /srv/zorva".
std::string WhatIsHeld(const char* name, const std::string& site) {
  return (std::strcmp(name, "site") == 0 ? "" : std::string(name) + " of ") + "the site " + site;
}

void Say(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
}

bool SameFile(int fd, int dir, const char* name) {
  struct stat a {
  }, b{};
  return fstat(fd, &a) == 0 && fstatat(dir, name, &b, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The locks the parent handed down, taken over where they are what they
// claim (site_lock.h); the variable goes, so that no printer command sees it.
void TakeOverHandedDown(int dir) {
  const char* env = std::getenv(kHandedDown);
  std::string list = env != nullptr ? env : "";
  unsetenv(kHandedDown);
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find(' ', at);
    if (end == std::string::npos) end = list.size();
    std::string entry = list.substr(at, end - at);
    at = end + 1;
    std::size_t colon = entry.find(':');
    if (colon == std::string::npos) continue;
    char* stop = nullptr;
    long fd = std::strtol(entry.c_str() + colon + 1, &stop, 10);
    if (*stop != 0 || fd < 3 || fd > 1 << 20) continue;
    for (const char* name : kLockNames) {
      if (entry.compare(0, colon, name) != 0) continue;
      bool already = false;
      for (const Held& h : held) already = already || std::strcmp(h.name, name) == 0;
      int f = static_cast<int>(fd);
      if (already || !SameFile(f, dir, name) || flock(f, LOCK_EX | LOCK_NB) != 0) continue;
      fcntl(f, F_SETFD, FD_CLOEXEC);  // handed on by a program start only
      Remember({name, f, false, false});
    }
  }
}

// Why a lock cannot be had, the start stopped with exit code 1.
int Fault(const std::string& what, const std::string& why) {
  Say("not started: the site lock " + what + ": " + why);
  ReleaseSiteLocks();
  return 1;
}
int Fault(const std::string& what, int err) {
  return Fault(what, err == ELOOP ? "a symbolic link, which is not followed" : std::strerror(err));
}

// A site this account may not write (site_lock.h).
bool NotOursToMake(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// Takes one lock of dir; 0, or the exit code with the line said.
int TakeOne(int dir, const std::string& lockDir, const char* name, const std::string& site) {
  std::string path = JoinHost(lockDir, name);
  bool wait = [] {
    const char* w = std::getenv("ZORVA_LOCK_WAIT");
    return w != nullptr && std::strcmp(w, "1") == 0;
  }();
  bool said = false;
  for (int tries = 0; tries < 100; ++tries) {
    bool writable = true;
    int fd = OpenNoLink(dir, name, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0 && errno == EACCES) {
      writable = false;  // another account's file: locked all the same, its words stay
      fd = OpenNoLink(dir, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    }
    if (fd < 0) {
      int err = errno;
      struct stat there {};
      if (NotOursToMake(err) && fstatat(dir, name, &there, AT_SYMLINK_NOFOLLOW) != 0 &&
          errno == ENOENT)
        return 0;  // as for a lock/ we may not make
      return Fault(path + " cannot be opened", err);
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return Fault(path, "not a regular file");
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      if (err != EWOULDBLOCK) {
        close(fd);
        return Fault(path + " cannot be held", err);
      }
      std::string who = Holder(fd);
      std::string busy = WhatIsHeld(name, site) + " is in use by " +
                         (who.empty() ? "a run that has not said who it is (" + path + ")" : who);
      if (!wait) {
        close(fd);
        ReleaseSiteLocks();
        Say("not started: " + busy + " (exit code " + std::to_string(kInUseExitCode) +
            "; with ZORVA_LOCK_WAIT=1 it waits)");
        return kInUseExitCode;
      }
      if (!said) Say("waiting: " + busy);
      said = true;
      int rc;
      while ((rc = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
      }
      if (rc != 0) {
        int e = errno;
        close(fd);
        return Fault(path + " cannot be held", e);
      }
    }
    // A lock file removed or replaced meanwhile locks nothing: the next
    // start opens the new one.
    if (!SameFile(fd, dir, name)) {
      close(fd);
      continue;
    }
    if (writable) WriteWords(fd);
    Remember({name, fd, true, writable});
    return 0;
  }
  return Fault(path, "replaced again and again while it was taken");
}

}  // namespace

int TakeSiteLocks(unsigned which) {
  if (const char* env = std::getenv(kHandedDown);
      env != nullptr && std::strcmp(env, kNoSite) == 0) {
    unsetenv(kHandedDown);
    noSite = true;
  }
  if (noSite) return 0;
  std::string map = FindDriveMap();
  if (map.empty() || access(map.c_str(), R_OK) != 0) return 0;  // the drive map says why
  std::string site = DriveMapDir(map);
  std::string lockDir = JoinHost(site, "lock");
  int dir = open(lockDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0 && errno == ENOENT) {
    // Sticky: no account removes or replaces another's lock file.
    if (mkdir(lockDir.c_str(), 01777) != 0 && errno != EEXIST) {
      if (NotOursToMake(errno)) return 0;
      return Fault(lockDir + " cannot be made", errno);
    }
    dir = open(lockDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (dir < 0) {
    int err = errno;
    struct stat st {};
    if (err == ENOTDIR && lstat(lockDir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) err = ELOOP;
    return Fault(lockDir + " cannot be opened", err);
  }
  static bool registered = false;
  if (!registered) std::atexit(EmptyAtEnd);
  registered = true;
  TakeOverHandedDown(dir);
  static_assert(kHoldSite == 1 && kHoldLpt1 == 2 && kHoldLpt2 == 4);  // bit n: kLockNames[n]
  for (unsigned bit = 0; bit < 3; ++bit) {
    if ((which & (1u << bit)) == 0) continue;
    bool have = false;
    for (const Held& h : held) have = have || std::strcmp(h.name, kLockNames[bit]) == 0;
    if (have) continue;
    if (int rc = TakeOne(dir, lockDir, kLockNames[bit], site); rc != 0) {
      close(dir);
      return rc;
    }
  }
  close(dir);
  return 0;
}

std::string LocksForChildEntry(bool generatedMap) {
  if (generatedMap || noSite) return std::string(kHandedDown) + "=" + kNoSite;
  if (held.empty()) return {};
  std::string entry = std::string(kHandedDown) + "=";
  const char* gap = "";
  for (const Held& h : held) {
    entry.append(gap).append(h.name).append(":").append(std::to_string(h.fd));
    gap = " ";
  }
  return entry;
}

const std::vector<int>& LockDescriptors() { return heldFds; }

void KeepLocksAcrossExec() {
  for (int fd : heldFds) fcntl(fd, F_SETFD, 0);
}

void ReleaseSiteLocks() {
  EmptyAtEnd();
  for (const Held& h : held) close(h.fd);
  held.clear();
  heldFds.clear();
}

}  // namespace dos::detail
