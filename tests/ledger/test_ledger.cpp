// The ledger's core in-process: reading journals, the schema, recording a
// run all or nothing, and the small rules (passwords, CSV, the LEDGER line).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ledger/database.h"
#include "ledger/journal.h"
#include "ledger/output.h"
#include "ledger/schema.h"
#include "ledger/site.h"
#include "ledger/store.h"

namespace {

using namespace ledger;

const std::string kRun = "11111111-2222-4333-8444-555555555555";

std::string Line(const std::string& ev, const std::string& fields, int pid = 10) {
  return "{\"v\":1,\"run\":\"" + kRun +
         "\",\"t\":\"2027-01-02T10:00:00.000Z\",\"pid\":" + std::to_string(pid) +
         ",\"prog\":\"ZORVA.EXE\",\"ev\":\"" + ev + "\"" + (fields.empty() ? "" : "," + fields) +
         "}\n";
}
std::string File(const std::string& drive, const std::string& name, char hash) {
  return Line("file", "\"drive\":\"" + drive + "\",\"dir\":\"\\\\\",\"name\":\"" + name +
                          "\",\"attr\":32,\"size\":1,\"date\":1,\"time\":2,\"sha256\":\"" +
                          std::string(64, hash) + "\",\"sha1\":\"" + std::string(40, hash) +
                          "\",\"source\":null");
}
const std::string kStart = Line("start", "\"top\":true,\"host\":\"h\",\"user\":\"anna\"");
const std::string kEnd =
    Line("end", "\"exit\":0,\"runtime_error\":null,\"where\":null,\"break\":false,\"signal\":null");

TEST(Journal, DiskettesFilesErasesAndTotals) {
  JournalRead j = ParseJournal(
      kStart + Line("medium", "\"drive\":\"A:\",\"kind\":\"image\",\"serial\":\"1A2B-3C4D\"") +
      Line("diskette", "\"drive\":\"A:\",\"group\":2,\"number\":1") + File("A:", "A.TXT", 'a') +
      File("A:", "B.TXT", 'b') + File("A:", "a.txt", 'c') +  // written again: the later counts
      Line("erase", "\"drive\":\"A:\",\"dir\":\"\\\\\",\"name\":\"B.TXT\"") +
      Line("medium_end", "\"drive\":\"A:\",\"kind\":\"image\",\"size\":9,\"sha256\":\"dd\"") +
      // A medium that got nothing is no delivery.
      Line("medium", "\"drive\":\"B:\",\"kind\":\"directory\"") +
      Line("medium", "\"drive\":\"A:\",\"kind\":\"image\",\"serial\":\"5E6F-7081\"") +
      Line("diskette", "\"drive\":\"A:\",\"group\":2,\"number\":2") + File("A:", "C.TXT", 'e') +
      // Filled on, without a medium change noticed (a directory diskette emptied by hand).
      Line("diskette", "\"drive\":\"A:\",\"group\":2,\"number\":3") + File("A:", "D.TXT", 'f') +
      Line("future_event", "\"anything\":[1,{\"x\":2}]") + kEnd);
  ASSERT_EQ(j.error, "");
  ASSERT_EQ(j.runs.size(), 1u);
  const JRun& r = j.runs[0];
  EXPECT_EQ(r.status, "complete");
  ASSERT_EQ(r.diskettes.size(), 3u);
  const JDiskette& d1 = r.diskettes[0];
  EXPECT_EQ(*d1.serial, "1A2B-3C4D");
  EXPECT_EQ(*d1.group, "2");
  EXPECT_EQ(*d1.number, 1);
  EXPECT_EQ(*d1.total, 3);
  EXPECT_EQ(*d1.sha256, "dd");
  ASSERT_EQ(d1.files.size(), 1u);
  EXPECT_EQ(d1.files[0].name, "a.txt");
  EXPECT_EQ(d1.files[0].sha256, std::string(64, 'c'));
  EXPECT_EQ(*r.diskettes[1].serial, "5E6F-7081");
  EXPECT_EQ(r.diskettes[1].files.at(0).name, "C.TXT");
  EXPECT_EQ(*r.diskettes[2].number, 3);
  EXPECT_EQ(r.diskettes[2].files.at(0).name, "D.TXT");
  EXPECT_EQ(r.FileCount(), 3);
}

// The order the layer writes in: the next diskette is named while the last
// one is still in the drive; a directory diskette is one medium throughout.
TEST(Journal, DiskettesInTheWritersOrder) {
  auto medium = [](const std::string& drive, const std::string& kind, const std::string& serial) {
    return Line("medium",
                "\"drive\":\"" + drive + "\",\"kind\":\"" + kind + "\",\"serial\":" + serial);
  };
  auto named = [](const std::string& drive, const std::string& group, int number) {
    return Line("diskette", "\"drive\":\"" + drive + "\",\"group\":\"" + group +
                                "\",\"number\":" + std::to_string(number));
  };
  auto left = [](const std::string& drive, const std::string& sha) {
    return Line("medium_end", "\"drive\":\"" + drive + "\",\"sha256\":" + sha);
  };
  JournalRead j = ParseJournal(
      kStart + named("A:", "GRAFIK", 1) + medium("A:", "image", "\"1111-1111\"") +
      File("A:", "ALPHA.DAT", 'a') + File("A:", "GAMMA.DAT", 'e') +
      Line("erase", "\"drive\":\"A:\",\"dir\":\"\\\\\",\"name\":\"GAMMA.DAT\"") +
      named("A:", "GRAFIK", 2) + left("A:", "\"s1\"") + medium("A:", "image", "\"2222-2222\"") +
      File("A:", "GAMMA.DAT", 'g') + named("A:", "TEXT", 1) + left("A:", "\"s2\"") +
      medium("A:", "image", "\"3333-3333\"") + File("A:", "README", 'r') + named("B:", "EINS", 1) +
      medium("B:", "directory", "null") + File("B:", "X.TXT", 'x') + named("B:", "EINS", 2) +
      File("B:", "Y.TXT", 'y') + kEnd + left("A:", "\"s3\"") + left("B:", "null"));
  ASSERT_EQ(j.error, "");
  const auto& d = j.runs.at(0).diskettes;
  struct Want {
    std::string group;
    std::int64_t number, total;
    std::string serial, sha256, files;
  } want[] = {
      {"GRAFIK", 1, 2, "1111-1111", "s1", "ALPHA.DAT"},
      {"GRAFIK", 2, 2, "2222-2222", "s2", "GAMMA.DAT"},
      {"TEXT", 1, 1, "3333-3333", "s3", "README"},
      {"EINS", 1, 2, "", "", "X.TXT"},
      {"EINS", 2, 2, "", "", "Y.TXT"},
  };
  ASSERT_EQ(d.size(), std::size(want));
  for (std::size_t i = 0; i < d.size(); ++i) {
    std::string files;
    for (auto& f : d[i].files) files += (files.empty() ? "" : " ") + f.name;
    EXPECT_EQ(d[i].group.value_or(""), want[i].group) << i;
    EXPECT_EQ(d[i].number.value_or(0), want[i].number) << i;
    EXPECT_EQ(d[i].total.value_or(0), want[i].total) << i;
    EXPECT_EQ(d[i].serial.value_or(""), want[i].serial) << i;
    EXPECT_EQ(d[i].sha256.value_or(""), want[i].sha256) << i;
    EXPECT_EQ(files, want[i].files) << i;
  }
}

TEST(Journal, EndsAndTheirStatus) {
  struct Case {
    std::string end, status, detail;
  } cases[] = {
      {kEnd, "complete", ""},
      {Line("end", "\"exit\":1"), "failed", ""},
      {Line("end", "\"exit\":2,\"runtime_error\":2,\"where\":\"open ZORVA.KUN\""), "failed",
       "run-time error 2 at open ZORVA.KUN"},
      {Line("end", "\"exit\":255,\"break\":true"), "failed", "Ctrl-Break"},
      {Line("end", "\"exit\":null,\"signal\":15"), "failed", "signal 15"},
      // Only the top program's end ends the run; a child's does not.
      {Line("end", "\"exit\":0", 11), "incomplete", ""},
      {"", "incomplete", ""},
  };
  for (const Case& c : cases) {
    JournalRead j = ParseJournal(kStart + Line("start", "\"top\":false", 11) + c.end);
    ASSERT_EQ(j.runs.size(), 1u) << c.end;
    EXPECT_EQ(j.runs[0].status, c.status) << c.end;
    EXPECT_EQ(j.runs[0].endDetail, c.detail) << c.end;
  }
  JournalRead open = ParseJournal(kStart + Line("start", "\"top\":false", 11));
  EXPECT_EQ(open.runs[0].openPids, (std::vector<std::int64_t>{10, 11}));
}

TEST(Journal, TornAndBrokenLines) {
  std::string whole = kStart + File("A:", "A.TXT", 'a');
  JournalRead torn = ParseJournal(whole + kEnd.substr(0, 30));
  EXPECT_TRUE(torn.tornLine);
  EXPECT_EQ(torn.error, "");
  EXPECT_EQ(torn.runs.at(0).status, "incomplete");
  EXPECT_EQ(torn.runs.at(0).FileCount(), 1);
  // Not at the end: the journal is not taken.
  JournalRead broken = ParseJournal(kStart + "{\"v\":1,\"run\n" + kEnd);
  EXPECT_EQ(broken.error, "line 2 is no JSON object");
  EXPECT_EQ(ParseJournal(kStart + "[1,2]\n" + kEnd).error, "line 2 is no JSON object");
  EXPECT_EQ(ParseJournal(kStart + "{\"v\":1}\n").error, "line 2 names no run");
  // A whole last line without its line end is a line.
  JournalRead noNewline = ParseJournal(whole + kEnd.substr(0, kEnd.size() - 1));
  EXPECT_FALSE(noNewline.tornLine);
  EXPECT_EQ(noNewline.runs.at(0).status, "complete");
}

class Ledger : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("zorva-ledger-test-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    db_ = OpenDatabase((dir_ / "ledger.db").string(), true);
  }
  void TearDown() override {
    db_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::int64_t Count(const std::string& table) {
    return Int(db_->Query("SELECT COUNT(*) FROM " + table).rows.at(0).at(0));
  }
  std::filesystem::path dir_;
  std::unique_ptr<Database> db_;
};

TEST_F(Ledger, SchemaMigratesOnceAndRefusesOtherVersions) {
  EXPECT_EQ(SchemaVersion(*db_), 0);
  EXPECT_THROW(RequireSchema(*db_, false), DbError);
  EXPECT_EQ(Migrate(*db_), LatestSchema());
  EXPECT_EQ(Migrate(*db_), 0);
  EXPECT_EQ(SchemaVersion(*db_), LatestSchema());
  EXPECT_NO_THROW(RequireSchema(*db_, false));
  db_->Query("UPDATE schema_version SET version = $1", {LatestSchema() + 1});
  try {
    RequireSchema(*db_, false);
    FAIL() << "a newer schema was taken";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("newer than this zorva-ledger knows"), std::string::npos);
  }
}

TEST_F(Ledger, RunRecordedOnceAndAllOrNothing) {
  Migrate(*db_);
  JRun run =
      ParseJournal(kStart + File("A:", "A.TXT", 'a') + File("A:", "B.TXT", 'a') + kEnd).runs.at(0);
  EXPECT_NE(StoreRun(*db_, run, "j"), 0);
  EXPECT_EQ(StoreRun(*db_, run, "j"), 0);
  EXPECT_EQ(Count("runs"), 1);
  EXPECT_EQ(Count("files"), 2);
  EXPECT_EQ(Count("contents"), 1);  // the same contents twice: kept once

  // A failure in the middle of a run leaves none of it.
  db_->Query(
      "CREATE TRIGGER refuse BEFORE INSERT ON files WHEN NEW.name = 'FAIL.TXT' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  JRun other = ParseJournal(kStart + File("A:", "OK.TXT", 'b') + File("A:", "FAIL.TXT", 'c') + kEnd)
                   .runs.at(0);
  other.uuid = "99999999-2222-4333-8444-555555555555";
  EXPECT_THROW(StoreRun(*db_, other, "j"), DbError);
  EXPECT_EQ(Count("runs"), 1);
  EXPECT_EQ(Count("files"), 2);
  EXPECT_EQ(Count("contents"), 1);
  EXPECT_EQ(Count("diskettes"), 1);
}

TEST(Rules, PasswordsInConnectionStrings) {
  struct Case {
    std::string target;
    bool refused;
  } cases[] = {
      {"/srv/zorva/ledger/ledger.db", false},
      {"service=zorva", false},
      {"host=/run/postgresql dbname=zorva user=anna", false},
      {"postgresql://anna@db.example/zorva", false},
      {"postgresql://anna:geheim@db.example/zorva", true},
      {"postgres://:geheim@db.example/zorva", true},
      {"host=db.example password=geheim", true},
      {"host=db.example password='ge heim'", true},
      {"postgresql://db.example/zorva?password=geheim", true},
  };
  for (const Case& c : cases) {
    std::string why = RefusePassword(c.target);
    EXPECT_EQ(!why.empty(), c.refused) << c.target << ": " << why;
    EXPECT_EQ(why.find("geheim"), std::string::npos) << why;
  }
  EXPECT_NE(RefusePassword("host='unclosed").find("not valid"), std::string::npos);
}

TEST(Rules, CsvFields) {
  std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"", ""},
  };
  for (auto& [in, out] : cases) EXPECT_EQ(CsvField(in), out) << in;
}

TEST(Rules, LedgerLineOfTheDriveMap) {
  std::string dir =
      std::filesystem::temp_directory_path() / ("zorva-ledger-map-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::pair<std::string, std::string> cases[] = {
      {"C: c\nLEDGER ledger\n", "ledger"},
      {"C: c\nledger   journal   # the journals\n", "journal"},
      {"LEDGER \"my journals\" \n", "my journals"},
      {"# LEDGER commented\nC: c\n", ""},
      {"LEDGERS x\n", ""},
  };
  for (auto& [map, want] : cases) {
    std::ofstream(dir + "/dosdrives.conf") << map;
    EXPECT_EQ(LedgerLine(dir + "/dosdrives.conf"), want) << map;
  }
  std::ofstream(dir + "/dosdrives.conf") << "C: c\n";
  std::ofstream(dir + "/ledger.conf") << "# comment\ndatabase = ledger/x.db\n";
  Site s = FindSite(dir, nullptr);
  EXPECT_EQ(s.journalDir, std::filesystem::canonical(dir).string() + "/ledger");
  EXPECT_EQ(s.database, std::filesystem::canonical(dir).string() + "/ledger/x.db");
  std::ofstream(dir + "/ledger.conf") << "databse = x\n";
  EXPECT_THROW(FindSite(dir, nullptr), std::runtime_error);
  std::filesystem::remove_all(dir);
}

}  // namespace
