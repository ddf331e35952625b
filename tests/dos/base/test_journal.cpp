// The delivery journal's writer: valid UTF-8 JSON whatever the text, whole
// lines even when processes write at once, the run id from the environment
// only when it is valid, and a journal that cannot be written noted once
// while the program goes on.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "dos/base/journal.h"
#include "dos/base/log.h"
#include "support/host_files.h"

namespace {

using dos::detail::Json;
using testsupport::ReadHostFile;

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("ZORVA_RUN_ID");
    dos::detail::ForgetRunId();
  }
  void TearDown() override {
    dos::detail::SetJournalDir({});
    dos::SetHostLog({});
    unsetenv("ZORVA_RUN_ID");
    dos::detail::ForgetRunId();
  }
  std::string JournalFile() { return dir / (dos::detail::RunId() + ".ndjson"); }
  // The lines of the journal, each parsed (a line that is no JSON fails).
  std::vector<nlohmann::json> Lines() {
    std::vector<nlohmann::json> out;
    std::istringstream in(ReadHostFile(JournalFile()));
    for (std::string line; std::getline(in, line);) {
      EXPECT_TRUE(nlohmann::json::accept(line)) << line;
      if (nlohmann::json::accept(line)) out.push_back(nlohmann::json::parse(line));
    }
    return out;
  }
  testsupport::TempDir dir{"zorva-journal"};
};

TEST_F(JournalTest, EveryTextBecomesValidUtf8Json) {
  struct Case {
    std::string text;  // as given
    bool dos;          // CP437 from the DOS side, else host text
    std::string want;  // the string as JSON holds it
  } cases[] = {
      {"Ingenieurb\x81ro M\x81ller \xE1", true, "Ingenieurbüro Müller ß"},
      {"\xC9\xCD\xBB \xB0\xDB", true, "╔═╗ ░█"},
      {"C:\\ZORVA\\ZV1", true, "C:\\ZORVA\\ZV1"},
      {"quote \" tab\t cr\r nul", true, "quote \" tab\t cr\r nul"},
      {"/srv/k\xC3\xBCnde", false, "/srv/k\xC3\xBCnde"},
      {"bad\xFF\xFE end", false, "bad\xEF\xBF\xBD\xEF\xBF\xBD end"},
      {"cut\xE2\x80", false, "cut\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"over\xC0\xAF", false, "over\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"sur\xED\xA0\x80", false, "sur\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  dos::detail::SetJournalDir(dir.path());
  for (const Case& c : cases)
    dos::detail::JournalEvent(
        "note", {{"text", c.dos ? dos::detail::Dos(c.text) : dos::detail::Host(c.text)}});
  std::vector<nlohmann::json> lines = Lines();
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i]["text"], cases[i].want) << i;
  // The fields every line starts with, in their order.
  std::string first = ReadHostFile(JournalFile()).substr(0, 60);
  EXPECT_EQ(first.rfind("{\"v\":1,\"run\":\"" + dos::detail::RunId() + "\",\"t\":\"", 0), 0u)
      << first;
  EXPECT_EQ(lines[0]["ev"], "note");
  EXPECT_EQ(lines[0]["pid"], getpid());
  EXPECT_TRUE(dos::detail::JournalFailure().empty());
}

// Processes that share a journal append whole lines: one write each, never
// one line inside another, long ones too.
TEST_F(JournalTest, ProcessesWritingAtOnceLeaveWholeLines) {
  dos::detail::SetJournalDir(dir.path());
  dos::detail::RunId();  // the children join this run
  constexpr int kChildren = 4, kEvents = 150;
  std::vector<pid_t> pids;
  for (int c = 0; c < kChildren; ++c) {
    pid_t pid = fork();
    if (pid == 0) {
      alarm(20);
      std::string filler(6000 + c * 1000, static_cast<char>('a' + c));
      for (int e = 0; e < kEvents; ++e)
        dos::detail::JournalEvent("fill", {{"child", c}, {"n", e}, {"filler", filler}});
      _exit(dos::detail::JournalFailure().empty() ? 0 : 1);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::vector<nlohmann::json> lines = Lines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kChildren * kEvents));
  std::vector<int> next(kChildren, 0);
  for (const nlohmann::json& l : lines) {
    int c = l["child"];
    EXPECT_EQ(l["n"], next[c]++) << "child " << c << "'s events out of order";
    EXPECT_EQ(l["filler"].get<std::string>(),
              std::string(6000 + c * 1000, static_cast<char>('a' + c)));
  }
}

TEST_F(JournalTest, TheRunIdIsTakenFromTheEnvironmentOnlyWhenValid) {
  struct Case {
    const char* env;
    bool taken;
  } cases[] = {
      {"0b7e2f4c-5d1a-4c3b-9e8f-1a2b3c4d5e6f", true},
      {"0b7e2f4c-5d1a-4c3b-ae8f-1a2b3c4d5e6f", true},
      {"0B7E2F4C-5D1A-4C3B-9E8F-1A2B3C4D5E6F", false},  // upper case
      {"0b7e2f4c-5d1a-1c3b-9e8f-1a2b3c4d5e6f", false},  // version 1
      {"0b7e2f4c-5d1a-4c3b-7e8f-1a2b3c4d5e6f", false},  // no RFC 4122 variant
      {"0b7e2f4c5d1a4c3b9e8f1a2b3c4d5e6f", false},      // no dashes
      {"0b7e2f4c-5d1a-4c3b-9e8f-1a2b3c4d5e6", false},   // short
      {"../../etc/passwd", false},
      {"", false},
  };
  for (const Case& c : cases) {
    setenv("ZORVA_RUN_ID", c.env, 1);
    dos::detail::ForgetRunId();
    const std::string id = dos::detail::RunId();
    EXPECT_EQ(id == c.env, c.taken) << c.env;
    EXPECT_EQ(dos::detail::RunIdMadeHere(), !c.taken) << c.env;
    EXPECT_TRUE(dos::detail::ValidRunId(id)) << id;
    EXPECT_EQ(std::string(getenv("ZORVA_RUN_ID")), id) << "the children join " << id;
  }
  // Two runs never share an id.
  unsetenv("ZORVA_RUN_ID");
  dos::detail::ForgetRunId();
  std::string a = dos::detail::RunId();
  unsetenv("ZORVA_RUN_ID");
  dos::detail::ForgetRunId();
  EXPECT_NE(dos::detail::RunId(), a);
}

// What cannot be written is noted once with the host's words, logged once,
// and the rest of the events return at once without trying again.
TEST_F(JournalTest, AJournalThatCannotBeWrittenIsReportedOnceAndNeverFollowsALink) {
  std::string id = "0b7e2f4c-5d1a-4c3b-9e8f-1a2b3c4d5e6f";
  setenv("ZORVA_RUN_ID", id.c_str(), 1);
  std::string name = id + ".ndjson";
  std::string victim = dir / "victim";
  testsupport::WriteHostFile(victim, "kept\n");
  ASSERT_EQ(mkdir((dir / "linked").c_str(), 0755), 0);
  ASSERT_EQ(symlink(victim.c_str(), (dir / "linked/" + name).c_str()), 0);
  ASSERT_EQ(mkdir((dir / "fifo").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir / "fifo/" + name).c_str(), 0644), 0);
  ASSERT_EQ(mkdir((dir / "dir").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "dir/" + name).c_str(), 0755), 0);
  testsupport::WriteHostFile(dir / "file", "");
  struct Case {
    std::string dir, why;
  } cases[] = {
      {dir / "missing", "No such file or directory"},
      {dir / "file", "Not a directory"},
      {dir / "linked", "it is a symbolic link (not followed)"},
      {dir / "fifo", "it is a FIFO that no program reads"},
      {dir / "dir", "Is a directory"},
  };
  for (const Case& c : cases) {
    std::string log = dir / "zorva.log";
    unlink(log.c_str());
    dos::SetHostLog(log);
    dos::detail::ForgetRunId();
    dos::detail::SetJournalDir(c.dir);
    for (int i = 0; i < 3; ++i) dos::detail::JournalEvent("note", {{"n", i}});
    std::string want = "the journal " + c.dir + "/" + name + " cannot be written: " + c.why;
    EXPECT_EQ(dos::detail::JournalFailure(), want);
    EXPECT_FALSE(dos::detail::Journalling());
    std::string logged = ReadHostFile(log);
    EXPECT_NE(logged.find(want), std::string::npos) << logged;
    EXPECT_EQ(logged.find("cannot be written"), logged.rfind("cannot be written")) << logged;
  }
  EXPECT_EQ(ReadHostFile(victim), "kept\n");
}

TEST(Digests, GiveSha256AndSha1OfTheBytesAdded) {
  dos::detail::Digests d;
  std::string sha256, sha1;
  d.Finish(sha256, sha1);
  EXPECT_EQ(sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha1, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  d.Reset();
  d.Add("ab", 2);
  d.Add("c", 1);
  d.Finish(sha256, sha1);
  EXPECT_EQ(sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha1, "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
