// Where a site keeps its ledger: the journal directory (the drive map's
// LEDGER line, "ledger" in the site without one) and the database (the
// site's ledger.conf: "database = postgresql://..." or "service=NAME";
// without it the SQLite file ledger.db in the journal directory).
#pragma once

#include <string>

namespace ledger {

struct Site {
  std::string dir;         // the drive map's directory, "" when none was found
  std::string journalDir;  // absolute
  std::string database;    // a file path or a PostgreSQL connection string
  std::string configFile;  // DIR/ledger.conf (may be absent)
  bool hasLedgerLine = false;
};

// siteDir from --site (or ""); argv0 for a copy that lies in its site.
// Throws std::runtime_error with a message for a bad ledger.conf.
Site FindSite(const std::string& siteDir, const char* argv0);

// The LEDGER line's directory of a drive map ("" when it has none).
std::string LedgerLine(const std::string& mapFile);

}  // namespace ledger
