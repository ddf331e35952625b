// The report's lines and the host facts the checks share.

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dos/site_tools.h"
#include "sitecheck/site_check.h"

namespace sitecheck {
namespace {

// Prints the findings and answers the questions about paths, rights and groups that the checks
// share. These strings are the state behind it: main sets them before the first finding, and the
// advice is worded from them. Rights are asked of the kernel for the running process, so the
// answers fit the checked account only once main has taken it on. A failure is counted as it is
// printed, and that count decides the exit code.
std::string user, siteDir, siteGroup;

// The check runs as the account checked, so its groups are that account's.
bool InGroup(const std::string& name) {
  const struct group* gr = getgrnam(name.c_str());
  if (gr == nullptr) return false;
  gid_t gid = gr->gr_gid;
  // The primary group is compared by itself because getgroups need not list it.
  if (getgid() == gid) return true;
  // The first call only asks for the number; if the second fails, n is -1 and the loop does not
  // run.
  int n = getgroups(0, nullptr);
  std::vector<gid_t> groups(n > 0 ? n : 0);
  n = getgroups(static_cast<int>(groups.size()), groups.data());
  for (int i = 0; i < n; ++i)
    if (groups[i] == gid) return true;
  return false;
}

bool InSite(const std::string& path) {
  // The added slash keeps neighbours out: with the site "/srv/z", "/srv/z/C" is inside and
  // "/srv/zz" is not.
  return path == siteDir || path.rfind(siteDir + "/", 0) == 0;
}

}  // namespace

void Report::Ok(const std::string& line) {
  std::printf("✓ %s\n", dos::site::OneLine(line, 2000).c_str());
}

void Report::Bad(const std::string& line, const std::string& todo) {
  ++failures_;
  std::printf("✗ %s; %s\n", dos::site::OneLine(line, 2000).c_str(),
              dos::site::OneLine(todo, 2000).c_str());
}

const std::string& User() { return user; }
const std::string& SiteDir() { return siteDir; }
void SetSite(const std::string& u, const std::string& dir) {
  user = u;
  siteDir = dir;
}
const std::string& SiteGroup() { return siteGroup; }
void SetSiteGroup(const std::string& group) { siteGroup = group; }

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling link exists here, while IsDirectory and Can, which
  // follow it, say no.
  return lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Can(const std::string& path, const char* modes) {
  int m = 0;
  // The letters add up to one mask and access grants it only as a whole: "rwx" fails if any of the
  // three is refused.
  for (const char* c = modes; *c != 0; ++c) m |= *c == 'r' ? R_OK : *c == 'w' ? W_OK : X_OK;
  return access(path.c_str(), m) == 0;
}

std::string OwnerAndMode(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "not there";
  const struct passwd* pw = getpwuid(st.st_uid);
  const struct group* gr = getgrgid(st.st_gid);
  std::string owner = pw ? pw->pw_name : std::to_string(st.st_uid);
  std::string group = gr ? gr->gr_name : std::to_string(st.st_gid);
  char mode[11] = "----------";
  mode[0] = S_ISDIR(st.st_mode) ? 'd' : S_ISCHR(st.st_mode) ? 'c' : S_ISBLK(st.st_mode) ? 'b' : '-';
  static constexpr char kRwx[] = "rwxrwxrwx";
  // The mask moves from the owner's read bit down to the others' execute bit; a directory of mode
  // 02750 reads "drwxr-x---" here and "drwxr-s---" after the next step.
  for (int i = 0; i < 9; ++i)
    if (st.st_mode & (0400 >> i)) mode[1 + i] = kRwx[i];
  if (st.st_mode & S_ISGID) mode[6] = (st.st_mode & S_IXGRP) ? 's' : 'S';
  if (st.st_mode & S_ISVTX) mode[9] = (st.st_mode & S_IXOTH) ? 't' : 'T';
  return "owner " + owner + ":" + group + ", mode " + mode;
}

// Picks the remedy by cause: the site has no group, the account is not in it, or the path does not
// grant the group enough.
std::string GrantAdvice(const std::string& path) {
  std::string now = " access (now " + OwnerAndMode(path) + "): ";
  if (siteGroup.empty())
    return "give " + User() + now + "zorva-install-site " + SiteDir() + " --group GROUP with " +
           User() + " in GROUP (zorva(7), OPERATORS)";
  // On a group site checked by root, BecomeGroup has made the group the primary one, so this
  // advice is passed over.
  if (!InGroup(siteGroup))
    return "give " + User() + " access: adduser " + User() + " " + siteGroup +
           ", the site's group (effective at the next login)";
  // What install-site lays out it puts back as the group needs it; a file
  // the programs left gets the exact change.
  struct stat st {};
  // When stat fails, laidOut is false and st stays zeroed, so the path is treated below as a plain
  // file.
  bool laidOut = stat(path.c_str(), &st) == 0 &&
                 (S_ISDIR(st.st_mode) || st.st_uid == 0 || path == siteDir + "/zorva.log");
  if (InSite(path) && laidOut)
    return "give " + User() + now + "zorva-install-site " + SiteDir() +
           ", which remembers the group " + siteGroup;
  std::string q = "'" + path + "'";
  // Directories inside the site were answered above, so the added x serves those outside it.
  return "give " + User() + now + "chgrp " + siteGroup + " " + q + " && chmod g+rw" +
         (S_ISDIR(st.st_mode) ? "x " : " ") + q;
}

std::string FindOnPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return Can(program, "x") ? program : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  // The bound includes the length itself, so "/bin:" yields "/bin" and then an empty entry, which
  // stands for the current directory.
  for (std::size_t from = 0; from <= dirs.size();) {
    std::size_t colon = dirs.find(':', from);
    if (colon == std::string::npos) colon = dirs.size();
    std::string dir = dirs.substr(from, colon - from);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    // Directories are skipped because their x bit means they may be entered, not run.
    if (!IsDirectory(candidate) && Can(candidate, "x")) return candidate;
    from = colon + 1;
  }
  return "";
}

}  // namespace sitecheck
