// The ledger's part of the site check: the journal directory the programs
// write (writable for the account, and for the operators' group on a shared
// site), and the database the journals go to (reachable, its schema
// current), looked at without changing a file.

#include <grp.h>
#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

#include "ledger/database.h"
#include "ledger/schema.h"
#include "ledger/site.h"
#include "sitecheck/site_check.h"

namespace sitecheck {
namespace {

// The operators' group of a shared site ("" for a site of one account).
std::string SiteGroup() {
  std::ifstream in(SiteDir() + "/.group");
  std::string g;
  std::getline(in, g);
  return g;
}

void CheckJournalDirectory(Report& r, const ledger::Site& site) {
  const std::string& dir = site.journalDir;
  if (!IsDirectory(dir)) {
    r.Bad("the journal directory " + dir + (Exists(dir) ? " is no directory" : " is missing") +
              ": the programs journal nothing",
          "make it: mkdir " + dir + " (zorva-install-site " + SiteDir() + " makes it)");
    return;
  }
  if (!Can(dir, "wx")) {
    r.Bad("the journal directory " + dir + " is not writable for " + User(), GrantAdvice(dir));
    return;
  }
  std::string group = SiteGroup();
  if (!group.empty()) {
    struct stat st {};
    const struct group* gr = getgrnam(group.c_str());
    if (stat(dir.c_str(), &st) != 0 || gr == nullptr || st.st_gid != gr->gr_gid ||
        (st.st_mode & S_IWGRP) == 0 || (st.st_mode & S_IXGRP) == 0) {
      r.Bad("the journal directory " + dir + " is not writable for the group " + group + " (" +
                OwnerAndMode(dir) + ")",
            "chgrp " + group + " " + dir + " && chmod g+rwxs " + dir);
      return;
    }
    std::string who = User() == "the group " + group ? User() : User() + " and the group " + group;
    r.Ok("the journal directory " + dir + ": writable for " + who);
    return;
  }
  r.Ok("the journal directory " + dir + ": writable for " + User());
}

void CheckDatabase(Report& r, const ledger::Site& site) {
  const std::string& target = site.database;
  bool pg = ledger::IsPostgres(target);
  if (!pg && !Exists(target)) {
    r.Ok("the ledger " + target + ": made at the first ingest");
    return;
  }
  std::string what = pg ? "the ledger database" : "the ledger " + target;
  try {
    auto db = ledger::OpenDatabase(target, false, true);
    if (pg) what = "the ledger " + db->Where();
    int have = ledger::SchemaVersion(*db), want = ledger::LatestSchema();
    if (have == want) {
      if (!pg && !Can(target, "rw")) {
        r.Bad(what + " is not writable for " + User(), GrantAdvice(target));
        return;
      }
      r.Ok(what + ": schema version " + std::to_string(have) + ", reachable for " + User());
    } else if (have < want) {
      r.Bad(what + ": schema version " + std::to_string(have) + ", zorva-ledger needs " +
                std::to_string(want),
            have == 0 ? "make it: zorva-ledger --site " + SiteDir() + " init"
                      : "bring it up: zorva-ledger --site " + SiteDir() + " migrate");
    } else {
      r.Bad(what + ": schema version " + std::to_string(have) + ", newer than this suite's " +
                std::to_string(want),
            "install the suite that made it");
    }
  } catch (const std::exception& e) {
    r.Bad(what + " cannot be used: " + e.what(),
          pg ? "start the server, or correct " + site.configFile + " (zorva-ledger(1))"
             : "move the file away; the next ingest makes a new ledger");
  }
}

}  // namespace

void CheckLedger(Report& r) {
  ledger::Site site;
  try {
    site = ledger::FindSite(SiteDir(), nullptr);
  } catch (const std::exception& e) {
    r.Bad(e.what(), "correct it (zorva-ledger(1))");
    return;
  }
  // A site without a LEDGER line, a ledger.conf or a journal directory
  // has no ledger: nothing to look at.
  if (!site.hasLedgerLine && !Exists(site.configFile) && !Exists(site.journalDir)) return;
  CheckJournalDirectory(r, site);
  CheckDatabase(r, site);
}

}  // namespace sitecheck
