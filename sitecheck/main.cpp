// zorva-check-site [--user NAME] [SITE-DIR]: the site check (site_check.h).

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/drives.h"
#include "sitecheck/site_check.h"

namespace {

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

std::string DirOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string Real(const std::string& path) {
  char* r = realpath(path.c_str(), nullptr);
  std::string out = r != nullptr ? r : path;
  std::free(r);
  return out;
}

// The map to check; "" with the places looked at in searched.
std::string FindMap(const std::string& siteDir, const char* argv0, std::string& searched) {
  if (!siteDir.empty()) {
    searched = siteDir;
    return access((siteDir + "/dosdrives.conf").c_str(), F_OK) == 0 ? siteDir + "/dosdrives.conf"
                                                                    : "";
  }
  if (std::strchr(argv0, '/') != nullptr) {
    std::string own = DirOf(argv0) + "/dosdrives.conf";
    if (access(own.c_str(), F_OK) == 0) return own;
  }
  if (const char* env = std::getenv("DOSDRIVES"); env != nullptr && *env != 0) return env;
  std::string dir = Real(".");
  for (;;) {
    std::string candidate = (dir == "/" ? "" : dir) + "/dosdrives.conf";
    if (access(candidate.c_str(), F_OK) == 0) return candidate;
    searched += (searched.empty() ? "" : dir == "/" ? " or " : ", ") + dir;
    if (dir == "/") return "";
    dir = DirOf(dir);
  }
}

// Becomes the account NAME, so that every look is the one it would get.
bool BecomeUser(const std::string& name) {
  const struct passwd* pw = getpwnam(name.c_str());
  if (pw == nullptr) {
    std::fprintf(stderr, "%s: no account %s\n", me, name.c_str());
    return false;
  }
  if (pw->pw_uid == getuid()) return true;
  if (geteuid() != 0) {
    std::fprintf(stderr, "%s: --user %s needs root; or run the check as %s\n", me, name.c_str(),
                 name.c_str());
    return false;
  }
  if (initgroups(pw->pw_name, pw->pw_gid) != 0 || setgid(pw->pw_gid) != 0 ||
      setuid(pw->pw_uid) != 0) {
    std::perror(me);
    return false;
  }
  return true;
}

std::string CurrentUser() {
  const struct passwd* pw = getpwuid(getuid());
  return pw != nullptr ? pw->pw_name : std::to_string(getuid());
}

int Check(const std::string& siteDir, const char* argv0) {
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
  map = Real(map);
  sitecheck::SetSite(CurrentUser(), DirOf(map));
  std::string error;
  if (!dos::ReadDriveMap(map, &error)) {
    r.Bad("the drive map " + error, "correct it (see dosdrives.conf(5))");
    return 1;
  }
  r.Ok("the drive map " + map + " reads as the programs read it");
  sitecheck::CheckDrives(r);
  sitecheck::CheckProgramDirectory(r);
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
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (a == "--version") {
      std::printf("%s (ZORVA suite) %s\n", me, ZORVA_VERSION);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (a == "--user" && i + 1 < argc) {
      user = argv[++i];
    } else if (a.rfind("--user=", 0) == 0) {
      user = a.substr(7);
    } else if (a.empty() || a[0] == '-' || !siteDir.empty()) {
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
