// zorva-check-site [--user NAME] [SITE-DIR]: the site check (site_check.h).

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dos/drives.h"
#include "dos/site_tools.h"
#include "sitecheck/site_check.h"

namespace {

// Turns the command line into one run of the checks and their failure count into the exit code.
// Any change of account comes first, because what the process may open and what access answers
// depend on the rights it then holds, and a root process that gives them up here cannot take them
// back. Check then settles which map is meant, records the site's directory, account and group for
// the report's advice, and loads the map. Without a readable map the run ends with code 1 before
// any drive is looked at.
const char* me = "zorva-check-site";

void Usage(FILE* to) {
  std::fprintf(to,
               "Usage: %s [--user NAME] [SITE-DIR]\n"
               "Checks a ZORVA site as the programs will meet it and says, one line each,\n"
               "what is right (✓) and what is wrong (✗), why, and what to do: the drive\n"
               "map, every drive, C:\\ZORVA with its programs and ZORVA.INI, the module\n"
               "library, the printers, the host log and the terminal. It changes nothing.\n"
               "SITE-DIR holds the drive map dosdrives.conf; without it the check takes the\n"
               "map the programs would find from here (DOSDRIVES, or dosdrives.conf here or\n"
               "in a directory above), or its own directory when it lies in a site.\n"
               "  --user NAME  check for the account NAME (as root)\n"
               "Exit code 0 when all is well, 1 when something is wrong, 2 for a wrong call.\n"
               "See zorva-check-site(1).\n",
               me);
}

// "/srv/z/dosdrives.conf" gives "/srv/z", "/dosdrives.conf" gives "/", and a bare "dosdrives.conf"
// gives ".", so the result can always be opened or joined to a name.
std::string DirOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// realpath allocates its answer, so it is copied and freed here; when it fails, the path comes
// back unchanged and the later open reports the trouble.
std::string Real(const std::string& path) {
  char* r = realpath(path.c_str(), nullptr);
  std::string out = r != nullptr ? r : path;
  std::free(r);
  return out;
}

// The map to check; "" with the places looked at in searched.
std::string FindMap(const std::string& siteDir, const char* argv0, std::string& searched) {
  // A directory named by the caller is final: without a map in it the answer is "", with no fall
  // back to DOSDRIVES or the directories above.
  if (!siteDir.empty()) {
    searched = siteDir;
    return access((siteDir + "/dosdrives.conf").c_str(), F_OK) == 0 ? siteDir + "/dosdrives.conf"
                                                                    : "";
  }
  // A slash in argv0 means the check was started by path, so a map beside the program is tried
  // before DOSDRIVES; started by bare name, there is no directory to look in.
  if (std::strchr(argv0, '/') != nullptr) {
    std::string own = DirOf(argv0) + "/dosdrives.conf";
    if (access(own.c_str(), F_OK) == 0) return own;
  }
  // DOSDRIVES is returned without a look at the file, so a wrong value shows up in Check as a map
  // that cannot be read, not as a missing one.
  if (const char* env = std::getenv("DOSDRIVES"); env != nullptr && *env != 0) return env;
  return dos::site::DriveMapAbove(&searched);
}

// The PATH an account has where nothing else is known.
constexpr const char* kPlainPath = "/usr/local/bin:/usr/bin:/bin";

// The PATH the account's own login shell gives it (its profile run, as at a
// login), asked of the shell with nothing on its input and a bound on its
// answer; kPlainPath when the shell gives none (nologin, a profile that hangs).
std::string LoginPath(const std::string& home, const std::string& name, const std::string& shell) {
  int out[2];
  // Both pipe ends close on exec; the copy dup2 makes on descriptor 1 does not, so the shell holds
  // just that one.
  if (shell.empty() || pipe2(out, O_CLOEXEC) != 0) return kPlainPath;
  // A leading dash in argv[0] is how a shell is told that it is a login shell: "/bin/bash" becomes
  // "-bash".
  std::string base = "-" + shell.substr(shell.find_last_of('/') + 1);
  // The shell gets these variables alone, so nothing of the caller's environment colours the
  // answer.
  std::vector<std::string> env = {"HOME=" + home, "USER=" + name, "LOGNAME=" + name,
                                  "SHELL=" + shell, std::string("PATH=") + kPlainPath};
  // The newline in front puts the marker at the start of a line even when the profile's own output
  // ended without one.
  const char* script = "printf '\nZORVA-PATH=%s\n' \"$PATH\"";
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(null, 2);
    // The new session makes the shell a process group leader, which lets the parent kill it
    // together with what its profile started.
    setsid();
    if (chdir(home.c_str()) != 0 && chdir("/") != 0) _exit(127);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {base.data(), const_cast<char*>("-c"), const_cast<char*>(script), nullptr};
    execve(shell.c_str(), argv, envp.data());
    _exit(127);
  }
  // The parent must drop its writing end, or read would never see the end of the output.
  close(out[1]);
  std::string answer;
  // After a failed fork pid is -1, and kill(-1) would signal every process within reach; the guard
  // leaves the answer empty instead, which gives kPlainPath.
  if (pid > 0) {
    struct pollfd p {
      out[0], POLLIN, 0
    };
    char buf[4096];
    // Each wait lasts at most 5000 ms, and reading stops once 65536 bytes are in, so neither a
    // silent nor a chattering profile holds the check for good.
    while (answer.size() < 65536 && poll(&p, 1, 5000) > 0) {
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      answer.append(buf, static_cast<std::size_t>(n));
    }
    // The group goes first; the second kill reaches a shell that had not yet got to setsid.
    // waitpid then leaves no zombie.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  close(out[0]);
  // The last marker counts, so whatever the profile printed before it is passed over.
  std::size_t at = answer.rfind("\nZORVA-PATH=");
  if (at == std::string::npos) return kPlainPath;
  std::string path = answer.substr(at + 13);
  path.erase(path.find('\n') == std::string::npos ? path.size() : path.find('\n'));
  return path.empty() ? kPlainPath : path;
}

// Becomes the account NAME, so that every look is the one it would get, in
// the account's own environment: its login PATH, not the caller's.
[[nodiscard]] bool BecomeUser(const std::string& name) {
  const struct passwd* found = getpwnam(name.c_str());
  if (found == nullptr) {
    std::fprintf(stderr, "%s: no account %s\n", me, name.c_str());
    return false;
  }
  struct passwd pw = *found;
  // The strings are copied because pw holds pointers into getpwnam's static storage, which later
  // account lookups may overwrite.
  std::string pwName = pw.pw_name, home = pw.pw_dir ? pw.pw_dir : "/",
              shell = pw.pw_shell ? pw.pw_shell : "";
  // Already that account: rights and environment stay as they are.
  if (pw.pw_uid == getuid()) return true;
  if (geteuid() != 0) {
    std::fprintf(stderr, "%s: --user %s needs root; or run the check as %s\n", me, name.c_str(),
                 name.c_str());
    return false;
  }
  // The order matters: groups can be set only while still root, so setuid comes last.
  if (initgroups(pwName.c_str(), pw.pw_gid) != 0 || setgid(pw.pw_gid) != 0 ||
      setuid(pw.pw_uid) != 0) {
    std::perror(me);
    return false;
  }
  // Asked after setuid, so the account's profile runs with the account's rights and not root's.
  setenv("PATH", LoginPath(home, pwName, shell).c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  setenv("USER", pwName.c_str(), 1);
  setenv("LOGNAME", pwName.c_str(), 1);
  setenv("SHELL", shell.c_str(), 1);
  return true;
}

// The site's operators' group: its .group, when that is a regular file of
// the site directory's owner (not a link, nor another account's word).
std::string ReadSiteGroup(const std::string& siteDir) {
  struct stat dirSt {
  }, st{};
  if (stat(siteDir.c_str(), &dirSt) != 0) return "";
  // O_NOFOLLOW makes a link fail to open, and O_NONBLOCK keeps a FIFO of that name from hanging
  // the check before fstat can turn it down.
  int fd = open((siteDir + "/.group").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  char buf[65] = {};
  ssize_t n = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == dirSt.st_uid)
    n = read(fd, buf, sizeof buf - 1);
  close(fd);
  std::string name(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  // Only the first line counts; without a newline find gives npos, min makes it the length, and
  // nothing is erased.
  name.erase(std::min(name.find('\n'), name.size()));
  // A name the host does not know as a group counts as no group at all.
  return getgrnam(name.c_str()) != nullptr ? name : "";
}

// Root on a group site checks what the group may do, since root may do
// anything: as no account of its own (nobody) with the group alone.
[[nodiscard]] bool BecomeGroup(const std::string& group) {
  const struct group* gr = getgrnam(group.c_str());
  const struct passwd* nobody = getpwnam("nobody");
  if (gr == nullptr) return false;
  gid_t gid = gr->gr_gid;
  uid_t uid = nobody != nullptr ? nobody->pw_uid : 65534;
  // setgroups replaces root's supplementary groups with this one, since any left over would grant
  // more than the group has.
  if (setgroups(1, &gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
    std::perror(me);
    return false;
  }
  setenv("PATH", kPlainPath, 1);
  return true;
}

std::string CurrentUser() {
  const struct passwd* pw = getpwuid(getuid());
  return pw != nullptr ? pw->pw_name : std::to_string(getuid());
}

[[nodiscard]] int Check(const std::string& siteDir, const char* argv0) {
  sitecheck::Report r;
  std::string searched;
  std::string map = FindMap(siteDir, argv0, searched);
  if (map.empty()) {
    r.Bad(
        "no drive map: " +
            (siteDir.empty() ? "DOSDRIVES is not set and there is no dosdrives.conf in " + searched
                             : "there is no dosdrives.conf in " + siteDir),
        "name the site's directory (zorva-check-site DIR), or lay one out with "
        "zorva-install-site DIR");
    return 1;
  }
  // A linked map is followed to where it really lies, and that directory is the site whose .group
  // is read.
  map = Real(map);
  std::string group = ReadSiteGroup(DirOf(map));
  sitecheck::SetSite(CurrentUser(), DirOf(map));
  sitecheck::SetSiteGroup(group);
  // The group was read while still root; after a switch to an ordinary account by --user this
  // branch is not taken.
  if (!group.empty() && geteuid() == 0) {
    if (!BecomeGroup(group)) return 1;
    // Set a second time so that the findings name the group instead of root.
    sitecheck::SetSite("the group " + group, DirOf(map));
    r.Ok("checked as the group " + group + ", what its operators may do: root may do anything");
  }
  std::string error;
  dos::site::SetLookOnly(true);  // no diskette is formatted, made or written
  if (!dos::ReadDriveMap(map, &error)) {
    r.Bad("the drive map " + error, "correct it (see dosdrives.conf(5))");
    return 1;
  }
  r.Ok("the drive map " + map + " reads as the programs read it");
  sitecheck::CheckDrives(r);
  sitecheck::CheckProgramDirectory(r);
  sitecheck::CheckEncodings(r);
  sitecheck::CheckPrinters(r);
  sitecheck::CheckLog(r);
  sitecheck::CheckLedger(r);
  sitecheck::CheckTerminal(r);
  return r.Failures() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string siteDir, user;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") {
      Usage(stdout);
      // The flush brings out a failed write, such as to a full disk, as exit code 1.
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (a == "--version") {
      std::printf("%s (ZORVA suite) %s\n", me, ZORVA_VERSION);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (a == "--user" && i + 1 < argc) {
      user = argv[++i];
    } else if (a.rfind("--user=", 0) == 0) {
      user = a.substr(7);
    } else if (a.empty() || a[0] == '-' || !siteDir.empty()) {
      // A "--user" with no name after it also lands here; an empty argument or a second directory
      // gets the usage text alone.
      if (!a.empty() && a[0] == '-') std::fprintf(stderr, "%s: unknown option %s\n", me, a.c_str());
      Usage(stderr);
      return 2;
    } else {
      siteDir = a;
    }
  }
  if (!user.empty() && !BecomeUser(user)) return 2;
  return Check(siteDir, argv[0]);
}
