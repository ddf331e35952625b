/*
 * Works out where a site's journal and database are, starting from its drive map. FindSite locates
 * the map, takes the journal directory from its LEDGER line or a default, and sets ledger.db there
 * as the database. Lines in ledger.conf may then replace that database. Relative paths in both
 * files are taken from the map's directory, not from the current one.
 */
#include "ledger/site.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "dos/site_tools.h"
#include "ledger/database.h"

namespace ledger {
namespace {

// "/a/map" gives "/a", "/map" gives "/", and a bare "map" gives ".".
std::string DirOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Follows links to an absolute path; when that fails the path is kept as given. realpath allocates
// its result, hence the free, which does nothing on null.
std::string Real(const std::string& path) {
  char* r = realpath(path.c_str(), nullptr);
  std::string out = r != nullptr ? r : path;
  std::free(r);
  return out;
}

bool Exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }

std::string Trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t b = 0;
  while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  return s.substr(b);
}

// The drive map the programs would take from here.
std::string FindMap(const std::string& siteDir, const char* argv0) {
  // A site named explicitly is the only place looked at, so a mistyped one does not silently lead
  // to another site's ledger.
  if (!siteDir.empty())
    return Exists(siteDir + "/dosdrives.conf") ? siteDir + "/dosdrives.conf" : "";
  // Without a slash the program was found through PATH, and argv0 does not tell its directory.
  if (argv0 != nullptr && std::string(argv0).find('/') != std::string::npos) {
    std::string own = DirOf(argv0) + "/dosdrives.conf";
    if (Exists(own)) return own;
  }
  if (const char* env = std::getenv("DOSDRIVES"); env != nullptr && *env != 0 && Exists(env))
    return env;
  return dos::site::DriveMapAbove();
}

}  // namespace

std::string LedgerLine(const std::string& mapFile) {
  std::ifstream in(mapFile);
  std::string line;
  while (std::getline(in, line)) {
    if (std::size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    line = Trim(line);
    // Six letters and one separator are the least a LEDGER line needs.
    if (line.size() < 7) continue;
    std::string word = line.substr(0, 6);
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The separator check keeps longer words that begin with LEDGER from matching.
    if (word != "LEDGER" || !std::isspace(static_cast<unsigned char>(line[6]))) continue;
    std::string rest = Trim(line.substr(7));
    // Quotes let the directory contain spaces: "my dir" has its closing quote at 7, so 6
    // characters from 1 are taken. Without a closing quote the rest of the line counts.
    if (!rest.empty() && rest[0] == '"') {
      std::size_t end = rest.find('"', 1);
      return rest.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    return rest.substr(0, rest.find_first_of(" \t"));
  }
  return "";
}

Site FindSite(const std::string& siteDir, const char* argv0) {
  Site s;
  std::string map = FindMap(siteDir, argv0);
  if (map.empty()) {
    if (!siteDir.empty()) throw std::runtime_error("there is no dosdrives.conf in " + siteDir);
    return s;
  }
  // Links are resolved before the directory is taken, so a linked map leads to the site that holds
  // the real file.
  map = Real(map);
  s.dir = DirOf(map);
  std::string line = LedgerLine(map);
  s.hasLedgerLine = !line.empty();
  if (line.empty()) line = "ledger";
  s.journalDir = line[0] == '/' ? line : s.dir + "/" + line;
  s.configFile = s.dir + "/ledger.conf";
  s.database = s.journalDir + "/ledger.db";
  // A ledger.conf that does not exist yields no lines, and the default database stands.
  std::ifstream in(s.configFile);
  std::string text;
  for (int n = 1; std::getline(in, text); ++n) {
    std::string t = Trim(text);
    if (t.empty() || t[0] == '#') continue;
    // Only the first '=' splits, so "database = service=NAME" keeps the value "service=NAME". A
    // line without one gets an empty key and is refused below, before eq is used again.
    std::size_t eq = t.find('=');
    std::string key = eq == std::string::npos ? "" : Trim(t.substr(0, eq));
    if (key != "database")
      throw std::runtime_error(s.configFile + " line " + std::to_string(n) +
                               ": expected \"database = postgresql://...\", \"database = "
                               "service=NAME\" or \"database = FILE\"");
    std::string value = Trim(t.substr(eq + 1));
    std::string why = RefusePassword(value);
    if (!why.empty())
      throw std::runtime_error(s.configFile + " line " + std::to_string(n) + ": " + why);
    // Connection strings and absolute paths stay as they are; other file names belong to the
    // site's directory. If there are several database lines, the last one counts.
    s.database =
        IsPostgres(value) || value.empty() || value[0] == '/' ? value : s.dir + "/" + value;
  }
  return s;
}

}  // namespace ledger
