/*
 * Finds the recorded diskette that a medium corresponds to and reports how the two differ. Verify
 * first looks up the hash of the whole medium; failing that, it lets the file hashes vote for a
 * diskette and compares that one file by file. Verify itself only reads the ledger: its verdict
 * has an exit code (0 match, 1 differences, 2 unknown), a result word and JSON details.
 * RecordVerdict stores such a verdict in a write transaction of its own.
 */
#include "ledger/verify.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "dos/clock.h"
#include "ledger/store.h"

namespace ledger {
namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Builds the key by which recorded and present files are paired: "\\" and "a.txt" give "\\A.TXT",
// "\\SUB" and "a.txt" give "\\SUB\\A.TXT". Upper case on both sides keeps a difference in case
// from showing as one missing and one extra file.
std::string FullName(const std::string& dir, const std::string& name) {
  return Upper(dir == "\\" || dir.empty() ? "\\" + name : dir + "\\" + name);
}

// What the comparison needs of a recorded file; file is the key made by FullName.
struct Recorded {
  std::string file, sha256;
  std::int64_t date = 0, time = 0;
};

}  // namespace

// Makes the one-line description used in the report from the diskette and its run. Parts that are
// NULL are left out or replaced by other words, and an id that is not found still gives a usable
// text.
std::string DescribeDiskette(Database& db, std::int64_t diskette) {
  Result r = db.Query(
      "SELECT r.id, r.uuid, r.customer, r.customer_lines, d.grp, d.number, d.total, d.seq, "
      "r.started FROM diskettes d JOIN runs r ON r.id = d.run_id WHERE d.id = $1",
      {diskette});
  if (r.rows.empty()) return "diskette " + std::to_string(diskette);
  const Row& x = r.rows[0];
  std::string s = "run " + Str(x[0]) + " (" + Str(x[1]) + ", " + Str(x[8]).substr(0, 10) + ")";
  s += x[2] && !x[2]->empty() ? ", customer " + *x[2] : std::string(", no customer number");
  if (x[3]) {
    // Parsed without exceptions: text that is not JSON gives a value that is no array, and the
    // line is simply left out. Only the third customer line is shown.
    auto lines = nlohmann::json::parse(*x[3], nullptr, false);
    if (lines.is_array() && lines.size() > 2 && lines[2].is_string() &&
        !lines[2].get<std::string>().empty())
      s += " " + lines[2].get<std::string>();
  }
  if (x[4]) s += ", group " + *x[4];
  // Number and total are only useful together; without both, the position within the run is given.
  if (x[5] && x[6]) s += ", Diskette " + *x[5] + " von " + *x[6];
  else s += ", diskette " + Str(x[7]) + " of the run";
  return s;
}

Verdict Verify(Database& db, const std::string& path, const MediumRead& m, std::FILE* out) {
  Verdict v;
  nlohmann::json details = nlohmann::json::array();
  if (m.sha256) {
    // Several diskettes can have the same hash. The highest id comes first and becomes the
    // verdict, the others are only printed.
    Result r = db.Query("SELECT id FROM diskettes WHERE sha256 = $1 ORDER BY id DESC", {*m.sha256});
    if (!r.rows.empty()) {
      v.exitCode = 0;
      v.result = "match";
      v.diskette = Int(r.rows[0][0]);
      std::fprintf(out, "%s: the whole %s matches: %s\n", path.c_str(), m.kind.c_str(),
                   DescribeDiskette(db, v.diskette).c_str());
      for (std::size_t i = 1; i < r.rows.size(); ++i)
        std::fprintf(out, "%s: and also: %s\n", path.c_str(),
                     DescribeDiskette(db, Int(r.rows[i][0])).c_str());
      Result run = db.Query("SELECT run_id FROM diskettes WHERE id = $1", {v.diskette});
      v.run = Int(run.rows.at(0)[0]);
      // An empty JSON array, so that details can be parsed for every verdict.
      v.details = "[]";
      return v;
    }
  }
  // Each file's contents vote for the diskettes that held them.
  std::vector<std::string> hashes;
  for (auto& f : m.files) hashes.push_back(f.sha256);
  // Each hash may be asked for only once: if a duplicate fell into two batches, its files would be
  // counted twice.
  std::sort(hashes.begin(), hashes.end());
  hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
  std::map<std::int64_t, std::int64_t> votes;
  // Batches keep the number of parameters per statement bounded: 450 hashes go out as 200, 200 and
  // 50. The votes add up across batches.
  for (std::size_t at = 0; at < hashes.size(); at += 200) {
    std::size_t n = std::min<std::size_t>(200, hashes.size() - at);
    std::string sql = "SELECT diskette_id, COUNT(*) FROM files WHERE sha256 IN (";
    std::vector<Param> params;
    for (std::size_t i = 0; i < n; ++i) {
      sql += (i ? ", $" : "$") + std::to_string(i + 1);
      params.emplace_back(hashes[at + i]);
    }
    sql += ") GROUP BY diskette_id";
    // Counts file rows, not distinct hashes: a diskette holding the same contents under two names
    // gets two votes for it.
    for (auto& row : db.Query(sql, params).rows) votes[Int(row[0])] += Int(row[1]);
  }
  // Also the outcome for a medium without files, as there is nothing to vote with.
  if (votes.empty()) {
    v.exitCode = 2;
    v.result = "unknown";
    v.details = "[]";
    std::fprintf(out, "%s: no recorded diskette matches (%zu files on the %s)\n", path.c_str(),
                 m.files.size(), m.kind.c_str());
    return v;
  }
  // Most votes; then the fewest files left over; then the latest.
  std::int64_t top = 0;
  for (auto& [d, n] : votes) top = std::max(top, n);
  std::int64_t best = 0, bestMissing = 0;
  int looked = 0;
  // Runs from the highest id down, and only a strictly smaller remainder replaces the choice, so a
  // tie stays with the latest. If 9 and 7 both have 3 votes but 5 and 3 recorded files, 9 leaves 2
  // over and 7 none, so 7 wins. At most 100 top-voted diskettes are looked at, as each costs a
  // query.
  for (auto it = votes.rbegin(); it != votes.rend() && looked < 100; ++it) {
    if (it->second != top) continue;
    ++looked;
    std::int64_t recorded =
        Int(db.Query("SELECT COUNT(*) FROM files WHERE diskette_id = $1", {it->first}).rows[0][0]);
    std::int64_t missing = std::max<std::int64_t>(0, recorded - it->second);
    if (best == 0 || missing < bestMissing) {
      best = it->first;
      bestMissing = missing;
    }
  }
  v.diskette = best;
  Result d = db.Query("SELECT run_id, sha256 FROM diskettes WHERE id = $1", {best});
  v.run = Int(d.rows.at(0)[0]);
  bool wholeRecorded = d.rows[0][1].has_value();

  std::vector<Recorded> recorded;
  for (auto& row : db.Query("SELECT dir, name, sha256, dos_date, dos_time FROM files WHERE "
                            "diskette_id = $1 ORDER BY dir, name",
                            {best})
                       .rows)
    recorded.push_back({FullName(Str(row[0]), Str(row[1])), Str(row[2]), Int(row[3]), Int(row[4])});
  // Keyed by full name, so the report lists extra files in name order.
  std::map<std::string, const MediumFile*> present;
  for (auto& f : m.files) present[FullName(f.dir, f.name)] = &f;

  std::vector<std::pair<std::string, std::string>> lines;  // status, file
  std::set<std::string> seen;
  // The first difference found is the one reported: a file with other contents and another time is
  // only "changed".
  for (auto& r : recorded) {
    seen.insert(r.file);
    auto it = present.find(r.file);
    if (it == present.end()) lines.emplace_back("missing", r.file);
    else if (it->second->sha256 != r.sha256) lines.emplace_back("changed", r.file);
    else if (it->second->date != r.date || it->second->time != r.time)
      lines.emplace_back("time-differs", r.file);
    else lines.emplace_back("ok", r.file);
  }
  for (auto& [name, f] : present)
    if (!seen.count(name)) lines.emplace_back("extra", name);

  bool allOk = std::all_of(lines.begin(), lines.end(), [](auto& l) { return l.first == "ok"; });
  // The look-up at the top found no diskette with this medium's hash, so a hash recorded for this
  // one must differ. With every file in agreement, the difference lies outside the files.
  bool mediumDiffers = allOk && wholeRecorded && m.sha256;
  // A differing date or time alone is enough for exit code 1.
  v.exitCode = allOk && !mediumDiffers ? 0 : 1;
  v.result = v.exitCode == 0 ? "match" : "differences";
  std::size_t agree = 0;
  for (auto& l : lines) agree += l.first == "ok";
  std::fprintf(out, "%s: %s %s: %zu of %zu files agree\n", path.c_str(),
               v.exitCode == 0 ? "matches" : "best match", DescribeDiskette(db, best).c_str(),
               agree, lines.size());
  for (auto& [status, file] : lines) {
    std::fprintf(out, "%-12s %s\n", status.c_str(), file.c_str());
    details.push_back({{"status", status}, {"file", file}});
  }
  if (mediumDiffers) {
    std::fprintf(out, "%-12s %s\n", "changed",
                 "(the medium outside its files: boot sector, FAT, directories or free space)");
    // The empty file name marks the entry as being about the medium, not one of its files.
    details.push_back({{"status", "changed"}, {"file", ""}});
  }
  // File names need not be valid UTF-8; bad bytes are replaced instead of making dump throw.
  v.details = details.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return v;
}

void RecordVerdict(Database& db, const std::string& path, const MediumRead& m, const Verdict& v) {
  // The array starts zeroed and its last byte is never handed out, so the name stays terminated
  // even when cut short.
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  const passwd* pw = getpwuid(getuid());
  // An account without a passwd entry is recorded by its number.
  std::string user = pw != nullptr ? pw->pw_name : std::to_string(getuid());
  InWriteTransaction(db, [&] {
    // An id of 0 means none and is stored as NULL, because the columns refer to diskettes and
    // runs, where a 0 would have to exist.
    db.Query(
        "INSERT INTO verifications (t, path, kind, sha256, result, diskette_id, run_id, "
        "details, host, operator) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
        {dos::UtcStamp(), path, m.kind, m.sha256, v.result,
         v.diskette ? Param(v.diskette) : Param(), v.run ? Param(v.run) : Param(), v.details,
         std::string(host), user});
  });
}

}  // namespace ledger
