// The site check: what the programs will meet in a site, looked at before
// an operator meets it. It reads the drive map with the layer's own parser,
// then the drives, the program directory with ZORVA.INI and the module
// library, the printers, the host log and the terminal, and reports one
// line each: "✓ what" or "✗ what: why; what to do". It only reads: no file,
// directory or stamp of the site changes, no printer is opened, nothing is
// logged.
#pragma once

#include <cstdint>
#include <string>

namespace sitecheck {

class Report {
 public:
  void Ok(const std::string& line);
  void Bad(const std::string& line, const std::string& todo);
  int Failures() const { return failures_; }

 private:
  int failures_ = 0;
};

// The account the check is made for (the one it runs as) and the site's
// directory (the drive map's).
const std::string& User();
const std::string& SiteDir();
void SetSite(const std::string& user, const std::string& siteDir);
// The operators' group of the site (its .group), "" for a site of one
// account; the advice names the fix that works for it.
const std::string& SiteGroup();
void SetSiteGroup(const std::string& group);

// Host facts in the check's words.
bool Exists(const std::string& path);
bool IsDirectory(const std::string& path);
// access(2) for the account checked: "r", "w", "x" combined, e.g. "rwx".
bool Can(const std::string& path, const char* modes);
// "owner root:root, mode drwxr-xr-x".
std::string OwnerAndMode(const std::string& path);
// What to do about a path the account cannot use as it must.
std::string GrantAdvice(const std::string& path);
// A program word as the layer starts it: a path, or a name looked up on PATH.
std::string FindOnPath(const std::string& program);

void CheckDrives(Report& r);
// The programs, ZORVA.INI, the work directories and the module library.
void CheckProgramDirectory(Report& r);
// ZORVA.INI saved as UTF-8, a drive map that is not UTF-8.
void CheckEncodings(Report& r);
void CheckPrinters(Report& r);
void CheckLog(Report& r);
void CheckTerminal(Report& r);
// The journal directory and the ledger's database (ledger_checks.cpp).
void CheckLedger(Report& r);

// The bytes an empty diskette in a drive takes (-1 when the drive is no
// diskette or cannot tell), without making an image that is not there yet.
[[nodiscard]] std::int64_t DisketteCapacity(int drive);

}  // namespace sitecheck
