// zorva-ledger: the delivery ledger of a ZORVA site (zorva-ledger(1)).
// Exit codes: 0 well (verify: a match), 1 differences or nothing found,
// 2 verify: no recorded diskette matches, 3 a wrong call, 4 the ledger or
// an I/O error.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "ledger/database.h"
#include "ledger/export.h"
#include "ledger/ingest.h"
#include "ledger/medium.h"
#include "ledger/output.h"
#include "ledger/schema.h"
#include "ledger/site.h"
#include "ledger/verify.h"

namespace {

using namespace ledger;

// Runs the ledger's command line. main splits the words into global options, a command and that
// command's own words, finds the site and the database target, and hands all of it to one Cmd
// function as a Context. A command first takes its options off args.rest and refuses what is left
// over, and only then opens the database, so wrong options are reported before the ledger is
// touched. Errors travel as exceptions to main, which turns them into exit codes, except where a
// command catches them to carry on with the next item or to say more.
const char* me = "zorva-ledger";

constexpr int kUsage = 3, kLedger = 4;

// Thrown for a wrong call; main answers it with exit code 3 and a hint at --help. It is a
// std::runtime_error, so its handler in main has to stand before the one for std::exception, or
// wrong calls would end with 4.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void Usage(FILE* to) {
  std::fprintf(
      to,
      "Usage: %s [--site DIR] [--database TARGET] [--format table|json|csv] COMMAND ...\n"
      "The delivery ledger: what each customer got, file by file.\n"
      "  ingest [-q] [JOURNAL...]   take the site's journals (or those named) into the ledger\n"
      "  list [--customer NO] [--since DATE] [--until DATE] [--status S]\n"
      "       [--operator A] [--workstation W]   the runs, newest first\n"
      "  show RUN [--files]         one run (an id or a UUID prefix)\n"
      "  files --sha256 H | --name NAME | --customer NO   who got this file?\n"
      "  verify [--no-record] PATH...   a diskette image, drive or directory against the ledger\n"
      "  export RUN --format spdx-json|cyclonedx-json [-o FILE]\n"
      "  init | migrate | check     make the ledger, bring its schema up, look it over\n"
      "Exit codes: 0 well or a match, 1 differences or nothing found, 2 no recorded\n"
      "diskette matches, 3 a wrong call, 4 a ledger or I/O error. See zorva-ledger(1).\n",
      me);
}

struct Args {
  std::string site, database, format = "table", command;
  // Tells a typed --format from the default "table"; export insists on a typed one.
  bool formatGiven = false;
  // The words main did not take itself, in the order typed. The Cmd functions remove their options
  // from it until only plain arguments are left.
  std::vector<std::string> rest;
};

// Knows the listing formats only. main calls it before it looks for a site or ledger, so that a
// bad --format fails early, and leaves export out because the export formats would throw here.
Format ListingFormat(const Args& a) {
  if (a.format == "table") return Format::Table;
  if (a.format == "json") return Format::Json;
  if (a.format == "csv") return Format::Csv;
  throw UsageError("--format takes table, json or csv");
}

// Takes "--name VALUE" or "--name=VALUE" off rest; "" when absent.
bool TakeOption(std::vector<std::string>& rest, const std::string& name, std::string& value) {
  // Only the first occurrence is taken. A second --since stays in rest, where NoMoreOptions
  // refuses it, so no value silently replaces another. When the option is absent, value stays as
  // the caller set it.
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == name) {
      if (i + 1 >= rest.size()) throw UsageError(name + " needs a value");
      // The next word is the value whatever it looks like, even one that starts with a dash.
      value = rest[i + 1];
      rest.erase(rest.begin() + static_cast<long>(i), rest.begin() + static_cast<long>(i) + 2);
      return true;
    }
    // The "=" is part of the comparison, so a longer option with the same beginning does not
    // match. "--name=" gives an empty value that still counts as given.
    if (rest[i].rfind(name + "=", 0) == 0) {
      value = rest[i].substr(name.size() + 1);
      rest.erase(rest.begin() + static_cast<long>(i));
      return true;
    }
  }
  return false;
}

bool TakeFlag(std::vector<std::string>& rest, const std::string& name) {
  for (std::size_t i = 0; i < rest.size(); ++i)
    if (rest[i] == name) {
      rest.erase(rest.begin() + static_cast<long>(i));
      return true;
    }
  return false;
}

// Has to run after a command's TakeOption and TakeFlag calls, since whatever still starts with a
// dash is then taken as unknown. A lone "-" passes as a plain argument.
void NoMoreOptions(const std::vector<std::string>& rest) {
  for (auto& r : rest)
    if (r.size() > 1 && r[0] == '-') throw UsageError("unknown option " + r);
}

// Filled once by main and handed to one command. target is the --database value if there is one,
// else the site's database; Open refuses an empty one.
struct Context {
  Args args;
  Site site;
  std::string target;
};

// The commands reach the ledger through here. create is true for ingest and init alone; it is
// passed on to OpenDatabase and, for a file target, brings in the directory check below.
std::unique_ptr<Database> Open(Context& c, bool create) {
  if (c.target.empty())
    throw DbError(
        "no site found (no dosdrives.conf here or above, no DOSDRIVES): name one "
        "with --site DIR");
  if (create && !IsPostgres(c.target)) {
    // The journal directory holds the default ledger file.
    std::string dir = c.target.substr(0, c.target.find_last_of('/'));
    struct stat st {};
    // An empty dir means a file right under the root, as in /ledger.db, and needs no check.
    // Otherwise a missing directory is named in the error together with its cause.
    if (!dir.empty() && stat(dir.c_str(), &st) != 0)
      throw DbError("cannot make the ledger " + c.target + ": " + dir + ": " +
                    std::strerror(errno));
  }
  auto db = OpenDatabase(c.target, create);
  return db;
}

// --since and --until: a date (YYYY-MM-DD) or a UTC time (YYYY-MM-DDTHH:MM).
// The bound is the time itself, or for --until the day or minute after it, so
// that the whole day or minute named is in; compared as text, which orders
// such times alike under any collation of the database.
std::string TimeBound(const std::string& v, bool until) {
  // Tells whether n digits stand at from. The length is tested before the character, so a short
  // string gives false instead of a read past its end.
  auto digits = [&](std::size_t from, std::size_t n) {
    for (std::size_t i = from; i < from + n; ++i)
      if (i >= v.size() || !std::isdigit(static_cast<unsigned char>(v[i]))) return false;
    return true;
  };
  bool date =
      v.size() >= 10 && digits(0, 4) && v[4] == '-' && digits(5, 2) && v[7] == '-' && digits(8, 2);
  // The exact length is tested first, so v[10] and v[13] exist when they are read. A time with
  // seconds or a trailing Z has another length and is refused below.
  bool minute = v.size() == 16 && v[10] == 'T' && digits(11, 2) && v[13] == ':' && digits(14, 2);
  std::tm tm{};
  // Only text of the checked shape reaches stoi, which throws on anything without digits; main
  // would report that exception with exit code 4 instead of 3.
  if (date) {
    tm.tm_year = std::stoi(v.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(v.substr(5, 2)) - 1;
    tm.tm_mday = std::stoi(v.substr(8, 2));
    if (minute) {
      tm.tm_hour = std::stoi(v.substr(11, 2));
      tm.tm_min = std::stoi(v.substr(14, 2));
    }
  }
  std::tm check = tm;
  time_t at = timegm(&check);
  if (!date || (v.size() != 10 && !minute) || check.tm_mday != tm.tm_mday ||
      check.tm_hour != tm.tm_hour || check.tm_min != tm.tm_min)
    throw UsageError("'" + v + "' is no date: give YYYY-MM-DD or YYYY-MM-DDTHH:MM (UTC)");
  // The query compares with "<", so the bound moves one unit on: --until 2024-02-28 becomes
  // 2024-02-29 and keeps all of the 28th, and 2024-02-28T23:59 becomes 2024-02-29T00:00.
  if (until) at += minute ? 60 : 86400;
  std::tm out{};
  gmtime_r(&at, &out);
  char buf[40];
  // Written back with the precision it was given in, so that it compares as text from the first
  // character on with the stored start times.
  std::strftime(buf, sizeof buf, minute ? "%Y-%m-%dT%H:%M" : "%Y-%m-%d", &out);
  return buf;
}

int CmdList(Context& c) {
  auto& rest = c.args.rest;
  // The SQL text comes from this table alone; what the user typed goes in as parameters. Each
  // condition ends in "$" so that the loop can append the parameter's number.
  std::vector<std::pair<std::string, std::string>> conditions = {
      {"--customer", "r.customer = $"}, {"--since", "r.started >= $"},
      {"--until", "r.started < $"},     {"--status", "r.status = $"},
      {"--operator", "r.operator = $"}, {"--workstation", "r.host = $"}};
  std::string where;
  std::vector<Param> params;
  for (auto& [opt, cond] : conditions) {
    std::string v;
    if (!TakeOption(rest, opt, v)) continue;
    if (opt == "--since" || opt == "--until") v = TimeBound(v, opt == "--until");
    if (opt == "--status" && v != "complete" && v != "failed" && v != "incomplete")
      throw UsageError("--status takes complete, failed or incomplete");
    // Added before the condition is built, so params.size() is this value's own number. With
    // --customer 12 and --until 2024-05-01 the result is " WHERE r.customer = $1 AND r.started <
    // $2", in the order of the table and not of the command line.
    params.emplace_back(v);
    where += (where.empty() ? " WHERE " : " AND ") + cond + std::to_string(params.size());
  }
  NoMoreOptions(rest);
  if (!rest.empty()) throw UsageError("list takes no " + rest[0]);
  Format f = ListingFormat(c.args);
  auto db = Open(c, false);
  RequireSchema(*db, false);
  Result r = db->Query(
      "SELECT r.id, r.uuid, r.started, r.status, r.customer, r.program, r.operator, "
      "r.host AS workstation, (SELECT COUNT(*) FROM diskettes d WHERE d.run_id = r.id) AS "
      "diskettes, (SELECT COUNT(*) FROM files f WHERE f.run_id = r.id) AS files FROM runs r" +
          where + " ORDER BY r.started DESC, r.id DESC",
      params);
  // The flags mark numeric columns by their position in the SELECT: id and the two counts. A
  // column added there needs its flag here.
  Print(stdout, FromResult(r, {true, false, false, false, false, false, false, false, true, true}),
        f);
  return 0;
}

// RUN: an id (digits) or a UUID prefix.
std::int64_t ResolveRun(Database& db, const std::string& run) {
  // An empty prefix would turn into the pattern "%" below and match every run.
  if (run.empty()) throw UsageError("name a run: its id or the start of its UUID");
  bool digits = run.find_first_not_of("0123456789") == std::string::npos;
  // Up to nine digits always fit the integer, so stoll cannot overflow. A short number is tried as
  // an id first and, if no run has it, as the start of a UUID; a longer one is only tried as a
  // UUID.
  if (digits && run.size() < 10) {
    Result r = db.Query("SELECT id FROM runs WHERE id = $1", {std::stoll(run)});
    if (!r.rows.empty()) return Int(r.rows[0][0]);
  }
  if (run.find_first_not_of("0123456789abcdefABCDEF-") != std::string::npos)
    throw UsageError("'" + run + "' is no run id or UUID prefix");
  std::string prefix;
  // Folded to lower case so that a prefix typed in capitals finds a UUID stored in small letters.
  for (char ch : run) prefix += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // Only hex digits and dashes: nothing in it that LIKE takes as a pattern.
  Result r = db.Query("SELECT id FROM runs WHERE uuid LIKE $1 ORDER BY id LIMIT 2", {prefix + "%"});
  // 0 stands for no such run; show and export test for it and answer with NoSuchRun.
  if (r.rows.empty()) return 0;
  // LIMIT 2 is enough to tell a single match from an ambiguous one without fetching every run that
  // fits.
  if (r.rows.size() > 1) throw UsageError("'" + run + "' names more than one run: give more of it");
  return Int(r.rows[0][0]);
}

int NoSuchRun(const std::string& run) {
  std::fprintf(stderr, "%s: no run %s in the ledger\n", me, run.c_str());
  return 1;
}

int CmdShow(Context& c) {
  auto& rest = c.args.rest;
  bool files = TakeFlag(rest, "--files");
  NoMoreOptions(rest);
  if (rest.size() != 1) throw UsageError("show takes one RUN");
  Format f = ListingFormat(c.args);
  auto db = Open(c, false);
  RequireSchema(*db, false);
  std::int64_t id = ResolveRun(*db, rest[0]);
  if (id == 0) return NoSuchRun(rest[0]);
  // The order of these columns matters further down: runNum flags them by position, and
  // customer_lines is read as column 15, counted from 0.
  Result run = db->Query(
      "SELECT id, uuid, status, program, version, edition, site, host AS workstation, operator, "
      "pid, started, ended, exit_code, end_detail, customer, customer_lines, journal, ingested "
      "FROM runs WHERE id = $1",
      {id});
  Result disks = db->Query(
      "SELECT d.seq, d.drive, d.grp AS \"group\", d.number, d.total, d.kind, d.format, "
      "d.serial, d.label, (SELECT COUNT(*) FROM files f WHERE f.diskette_id = d.id) AS files, "
      "d.sha256 FROM diskettes d WHERE d.run_id = $1 ORDER BY d.seq",
      {id});
  Result children = db->Query(
      "SELECT prog, command, args, cwd, exit_code, signal, error FROM children WHERE run_id = $1 "
      "ORDER BY id",
      {id});
  Result prints = db->Query(
      "SELECT prog, printer, kind, target, job, pdf, bytes, sha256 FROM printouts WHERE run_id = "
      "$1 ORDER BY id",
      {id});
  Result fileRows = db->Query(
      "SELECT d.seq AS diskette, f.dir, f.name, f.attr, f.size, f.dos_date, f.dos_time, f.sha256, "
      "f.source FROM files f JOIN diskettes d ON d.id = f.diskette_id WHERE f.run_id = $1 ORDER "
      "BY d.seq, f.dir, f.name",
      {id});
  // Marks id, edition, pid and exit_code, columns 0, 5, 9 and 12 of the first query. The JSON
  // output writes marked columns as numbers and the rest as strings.
  std::vector<bool> runNum = {true, false, false, false, false, true,  false, false, false,
                              true, false, false, true,  false, false, false, false, false};
  Listing runL = FromResult(run, runNum);
  Listing diskL =
      FromResult(disks, {true, false, false, true, true, false, true, false, false, true});
  Listing childL = FromResult(children, {false, false, false, false, true, true, true});
  Listing printL = FromResult(prints, {false, false, false, false, false, false, true, false});
  Listing fileL = FromResult(fileRows, {true, false, false, true, true, true, true, false, false});
  if (f == Format::Json) {
    // Makes an array with one object per row, keyed by column name. A database NULL becomes a JSON
    // null, tested before stoll so that an absent number is never parsed.
    auto toJson = [](const Listing& l) {
      nlohmann::json arr = nlohmann::json::array();
      for (auto& row : l.rows) {
        nlohmann::json o;
        for (std::size_t i = 0; i < l.columns.size(); ++i)
          o[l.columns[i]] = !row[i]        ? nlohmann::json(nullptr)
                            : l.numeric[i] ? nlohmann::json(std::stoll(*row[i]))
                                           : nlohmann::json(*row[i]);
        arr.push_back(o);
      }
      return arr;
    };
    // The run is the one row of its listing, so its object becomes the top level and the other
    // listings are hung into it as arrays.
    nlohmann::json o = toJson(runL)[0];
    // The column holds JSON as text. It is parsed so that it nests as a value instead of appearing
    // as a quoted string; a NULL stays null.
    if (o["customer_lines"].is_string())
      o["customer_lines"] =
          nlohmann::json::parse(o["customer_lines"].get<std::string>(), nullptr, false);
    o["diskettes"] = toJson(diskL);
    o["children"] = toJson(childL);
    o["printouts"] = toJson(printL);
    if (files) o["files"] = toJson(fileL);
    // By default dump throws on bytes that are not valid UTF-8. The replace handler puts a
    // substitute character in their place, so one odd name does not cost the whole output.
    std::printf("%s\n", o.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return 0;
  }
  if (f == Format::Csv) {
    // One listing per call: the files with --files, else the diskettes.
    Print(stdout, files ? fileL : diskL, f);
    return 0;
  }
  // Prints one "name: value" line per column. customer_lines is passed over because it is raw JSON
  // and is joined into the address line below.
  for (std::size_t i = 0; i < runL.columns.size(); ++i)
    if (runL.columns[i] != "customer_lines")
      std::printf("%-12s %s\n", (runL.columns[i] + ":").c_str(), Str(runL.rows[0][i]).c_str());
  if (run.rows[0][15]) {
    // Parsing with exceptions off gives a discarded value for bad text. That is no array, so the
    // address line is simply left out.
    auto lines = nlohmann::json::parse(*run.rows[0][15], nullptr, false);
    if (lines.is_array()) {
      // Empty lines and entries that are no strings are dropped: ["Dock 4", "", "Harbour Road"]
      // prints as "Dock 4 / Harbour Road".
      std::string joined;
      for (auto& l : lines)
        if (l.is_string() && !l.get<std::string>().empty())
          joined += (joined.empty() ? "" : " / ") + l.get<std::string>();
      std::printf("%-12s %s\n", "address:", joined.c_str());
    }
  }
  std::printf("\n");
  Print(stdout, diskL, f);
  if (!childL.rows.empty()) {
    std::printf("\n");
    Print(stdout, childL, f);
  }
  if (!printL.rows.empty()) {
    std::printf("\n");
    Print(stdout, printL, f);
  }
  if (files) {
    std::printf("\n");
    Print(stdout, fileL, f);
  }
  return 0;
}

int CmdFiles(Context& c) {
  auto& rest = c.args.rest;
  std::string v, cond;
  // Counts the search options given. Each branch overwrites v and cond, which is harmless because
  // anything but exactly one is refused before the query runs.
  int given = 0;
  if (TakeOption(rest, "--sha256", v)) {
    ++given;
    // Folded to lower case before the check and the search, so a hash copied in capitals is
    // accepted and compared in small letters.
    for (char& ch : v) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (v.size() != 64 || v.find_first_not_of("0123456789abcdef") != std::string::npos)
      throw UsageError("--sha256 takes 64 hex digits");
    cond = "f.sha256 = $1";
  }
  std::string name;
  if (TakeOption(rest, "--name", name)) {
    ++given;
    v = name;
    // The search is an exact comparison with the upper-case form, so readme.txt looks for
    // README.TXT; wildcards have no meaning here.
    for (char& ch : v) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    cond = "f.name = $1";
  }
  std::string customer;
  if (TakeOption(rest, "--customer", customer)) {
    ++given;
    v = customer;
    cond = "r.customer = $1";
  }
  NoMoreOptions(rest);
  if (given != 1 || !rest.empty())
    throw UsageError("files takes one of --sha256 H, --name NAME, --customer NO");
  Format f = ListingFormat(c.args);
  auto db = Open(c, false);
  RequireSchema(*db, false);
  Result r = db->Query(
      "SELECT r.id AS run, r.uuid, r.started, r.customer, d.grp AS \"group\", d.number, d.total, "
      "f.dir, f.name, f.size, f.sha256 FROM files f JOIN diskettes d ON d.id = f.diskette_id "
      "JOIN runs r ON r.id = f.run_id WHERE " +
          cond + " ORDER BY r.started DESC, r.id DESC, d.seq, f.dir, f.name",
      {v});
  Print(stdout,
        FromResult(r, {true, false, false, false, false, true, true, false, false, true, false}),
        f);
  // Finding nothing is exit code 1, so a script can tell it from a hit without reading the table.
  return r.rows.empty() ? 1 : 0;
}

int CmdVerify(Context& c) {
  auto& rest = c.args.rest;
  bool noRecord = TakeFlag(rest, "--no-record");
  NoMoreOptions(rest);
  if (rest.empty()) throw UsageError("verify takes one PATH or more");
  auto db = Open(c, false);
  RequireSchema(*db, false);
  int worst = 0;
  // Paths are judged one by one, and one that cannot be read does not stop the rest. The highest
  // code wins: a 1, an unreadable path and a 0 together end in 4.
  for (const std::string& path : rest) {
    MediumRead m;
    try {
      m = ReadMedium(path);
    } catch (const std::runtime_error& e) {
      std::fprintf(stderr, "%s: %s\n", me, e.what());
      worst = kLedger;
      continue;
    }
    Verdict v = Verify(*db, path, m, stdout);
    worst = std::max(worst, v.exitCode);
    if (!noRecord) {
      // The verdict is already printed by now, so a ledger that cannot be written to is reported
      // and raises the exit code, but the remaining paths are still checked.
      try {
        RecordVerdict(*db, path, m, v);
      } catch (const DbError& e) {
        std::fprintf(stderr, "%s: the result was not recorded: %s\n", me, e.what());
        worst = kLedger;
      }
    }
  }
  std::fflush(stdout);
  return worst;
}

int CmdExport(Context& c) {
  auto& rest = c.args.rest;
  std::string file;
  // The second call runs only if -o was absent. With both spellings given, --output stays in rest
  // and NoMoreOptions refuses it.
  bool toFile = TakeOption(rest, "-o", file) || TakeOption(rest, "--output", file);
  NoMoreOptions(rest);
  if (rest.size() != 1) throw UsageError("export takes one RUN");
  // main skips its format check for export, so it happens here. The default "table" does not pass,
  // which makes --format compulsory.
  if (!c.args.formatGiven || (c.args.format != "spdx-json" && c.args.format != "cyclonedx-json"))
    throw UsageError("export needs --format spdx-json or --format cyclonedx-json");
  auto db = Open(c, false);
  RequireSchema(*db, false);
  std::int64_t id = ResolveRun(*db, rest[0]);
  if (id == 0) return NoSuchRun(rest[0]);
  std::string doc = c.args.format == "spdx-json" ? ExportSpdx(*db, id) : ExportCycloneDx(*db, id);
  // "-" as the file name means stdout, the same as no -o at all.
  if (!toFile || file == "-") {
    std::fwrite(doc.data(), 1, doc.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : kLedger;
  }
  // Opened, and so emptied, only after the document has been built: an unknown run or a failed
  // export leaves an existing file as it was.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << doc;
  // Closing flushes the buffer, so a write that fails only then still shows in the stream state
  // tested next.
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", me, file.c_str(), std::strerror(errno));
    return kLedger;
  }
  return 0;
}

int CmdIngest(Context& c) {
  auto& rest = c.args.rest;
  bool quiet = TakeFlag(rest, "-q") || TakeFlag(rest, "--quiet");
  NoMoreOptions(rest);
  // Journals named on the command line are taken as they stand; the site's journal directory is
  // searched only when none is named.
  std::vector<std::string> journals = rest;
  if (journals.empty()) {
    if (c.site.dir.empty() && c.args.database.empty())
      throw DbError(
          "no site found (no dosdrives.conf here or above, no DOSDRIVES): name one "
          "with --site DIR, or name the journals");
    journals = JournalsIn(c.site.journalDir);
    // Returns before the database is opened, so a site without journals does not get a ledger made
    // for it.
    if (journals.empty()) return 0;
  }
  std::unique_ptr<Database> db;
  // Caught here and not in main so that the message can add where the journals wait. The exit code
  // is the same 4.
  try {
    db = Open(c, true);
    RequireSchema(*db, true);
  } catch (const DbError& e) {
    std::fprintf(stderr, "%s: %s; the journals wait in %s\n", me, e.what(),
                 c.site.journalDir.empty() ? "their directory" : c.site.journalDir.c_str());
    return kLedger;
  }
  IngestCounts n = Ingest(*db, journals, quiet, stdout, stderr);
  return n.refused ? kLedger : 0;
}

int CmdInit(Context& c) {
  if (!c.args.rest.empty()) throw UsageError("init takes no " + c.args.rest[0]);
  auto db = Open(c, true);
  int before = SchemaVersion(*db);
  // Version 0 means a ledger without a schema. Any other version is left as it is, so init can be
  // run again on an existing ledger.
  if (before != 0) {
    RequireSchema(*db, false);
    std::printf("the ledger %s is there already (schema version %d)\n", db->Where().c_str(),
                before);
    return 0;
  }
  Migrate(*db);
  std::printf("the ledger %s is ready (schema version %d)\n", db->Where().c_str(), LatestSchema());
  return 0;
}

int CmdMigrate(Context& c) {
  if (!c.args.rest.empty()) throw UsageError("migrate takes no " + c.args.rest[0]);
  auto db = Open(c, false);
  int before = SchemaVersion(*db);
  // A ledger without a schema is left to init; migrate only moves an existing one forward.
  if (before == 0)
    throw DbError("the ledger " + db->Where() + " has no schema yet: run zorva-ledger init");
  int applied = Migrate(*db);
  std::printf("the ledger %s: schema version %d%s\n", db->Where().c_str(), LatestSchema(),
              applied ? (" (from " + std::to_string(before) + ")").c_str() : ", as it was");
  return 0;
}

int CmdCheck(Context& c) {
  if (!c.args.rest.empty()) throw UsageError("check takes no " + c.args.rest[0]);
  auto db = Open(c, false);
  int problems = 0;
  int version = SchemaVersion(*db);
  // Stops here because the queries below rely on the tables of the current schema.
  if (version != LatestSchema()) {
    std::printf("✗ schema version %d, this zorva-ledger needs %d: run zorva-ledger %s\n", version,
                LatestSchema(), version == 0 ? "init" : "migrate");
    return 1;
  }
  std::printf("✓ %s: schema version %d\n", db->Where().c_str(), version);
  std::string bad = db->IntegrityProblems();
  // Counts file rows whose hash has no contents row or whose diskette row is gone. This looks at
  // the ledger's own links, in addition to what IntegrityProblems reports.
  Result orphans = db->Query(
      "SELECT COUNT(*) FROM files f WHERE NOT EXISTS (SELECT 1 FROM contents c WHERE c.sha256 = "
      "f.sha256) OR NOT EXISTS (SELECT 1 FROM diskettes d WHERE d.id = f.diskette_id)");
  if (Int(orphans.rows[0][0]) != 0)
    bad += (bad.empty() ? "" : "; ") + Str(orphans.rows[0][0]) +
           " files without their contents or diskette";
  if (bad.empty()) {
    std::printf("✓ the ledger is sound\n");
  } else {
    std::printf("✗ the ledger is damaged: %s\n", bad.c_str());
    ++problems;
  }
  // Incomplete runs and waiting journals are only notes: they do not count as problems, so the
  // exit code stays 0.
  Result inc =
      db->Query("SELECT id, uuid, started FROM runs WHERE status = 'incomplete' ORDER BY id");
  for (auto& row : inc.rows)
    std::printf(
        "! run %s (%s, started %s) is incomplete: its program was killed or lost its "
        "journal\n",
        Str(row[0]).c_str(), Str(row[1]).c_str(), Str(row[2]).c_str());
  int waiting = 0;
  for (auto& j : JournalsIn(c.site.journalDir)) {
    std::string base = j.substr(j.find_last_of('/') + 1);
    // A journal's file name starts with the 36 characters of the run's UUID and has 43 in all.
    // Names of another length are not counted.
    if (base.size() == 43 &&
        Int(db->Query("SELECT COUNT(*) FROM runs WHERE uuid = $1", {base.substr(0, 36)})
                .rows[0][0]) == 0)
      ++waiting;
  }
  if (waiting != 0)
    std::printf(
        "! %d journals in %s are not in the ledger yet (still running, or waiting for "
        "zorva-ledger ingest)\n",
        waiting, c.site.journalDir.c_str());
  return problems ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Context c;
  try {
    std::vector<std::string> words(argv + 1, argv + argc);
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::string& w = words[i];
      // Handles "--name VALUE" and "--name=VALUE" for the global options. The first form moves i
      // on, so the loop does not see the value again as a word of its own.
      auto value = [&](const std::string& name, std::string& into) {
        if (w == name) {
          if (i + 1 >= words.size()) throw UsageError(name + " needs a value");
          into = words[++i];
          return true;
        }
        if (w.rfind(name + "=", 0) == 0) {
          into = w.substr(name.size() + 1);
          return true;
        }
        return false;
      };
      if (w == "--help" || w == "-h") {
        Usage(stdout);
        return std::fflush(stdout) == 0 ? 0 : kLedger;
      } else if (w == "--version") {
        std::printf("%s (ZORVA suite) %s\n", me, ZORVA_VERSION);
        return std::fflush(stdout) == 0 ? 0 : kLedger;
      } else if (value("--site", c.args.site) || value("--database", c.args.database)) {
      } else if (value("--format", c.args.format)) {
        // The global options are recognised before and after the command alike, so "show 5
        // --format json" works and rest never holds them.
        c.args.formatGiven = true;
      } else if (c.args.command.empty() && !w.empty() && w[0] != '-') {
        // The first word without a leading dash is the command, so a command's own option with a
        // separate value has to come after it.
        c.args.command = w;
      } else {
        c.args.rest.push_back(w);
      }
    }
    if (c.args.command.empty()) throw UsageError("name a command");
    static const std::map<std::string, int (*)(Context&)> commands = {
        {"ingest", CmdIngest}, {"list", CmdList},       {"show", CmdShow},
        {"files", CmdFiles},   {"verify", CmdVerify},   {"export", CmdExport},
        {"init", CmdInit},     {"migrate", CmdMigrate}, {"check", CmdCheck}};
    auto cmd = commands.find(c.args.command);
    if (cmd == commands.end()) throw UsageError("no command " + c.args.command);
    if (c.args.formatGiven && c.args.command != "export") ListingFormat(c.args);
    if (!c.args.database.empty()) {
      // Runs before the site is looked for and before anything is opened; a non-empty answer is
      // the reason for refusing the target.
      std::string why = RefusePassword(c.args.database);
      if (!why.empty()) throw DbError(why);
    }
    c.site = FindSite(c.args.site, argv[0]);
    c.target = !c.args.database.empty() ? c.args.database : c.site.database;
    // Exceptions that leave the command end up in the handlers below, so the Cmd functions need
    // not translate them into exit codes.
    return cmd->second(c);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s: %s\n", me, e.what());
    std::fprintf(stderr, "Try '%s --help'.\n", me);
    return kUsage;
  } catch (const DbError& e) {
    std::fprintf(stderr, "%s: %s\n", me, e.what());
    return kLedger;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", me, e.what());
    return kLedger;
  }
}
