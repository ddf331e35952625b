// Real temporary directories with a drive map for the file service tests.
#pragma once

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dos/drives.h"
#include "dos/files.h"
#include "support/host_files.h"

namespace filetest {

using testsupport::HostExists;
using testsupport::ReadHostFile;
using testsupport::WriteHostFile;

// A whole file written through the DOS file API: 0 or the DOS code.
inline int WriteDos(const std::string& name, const std::string& bytes) {
  dos::File f;
  f.Assign(name);
  if (int rc = f.TryRewrite(); rc != 0) return rc;
  int written = 0;
  if (int rc = f.TryBlockWrite(bytes.data(), static_cast<int>(bytes.size()), written); rc != 0)
    return rc;
  return f.TryClose();
}

// A whole file read through the DOS file API, or "error N".
inline std::string ReadDos(const std::string& name) {
  dos::File f;
  f.Assign(name);
  if (int rc = f.TryResetReadOnly(); rc != 0) return "error " + std::to_string(rc);
  std::string out;
  char buf[1000];
  int got = 0;
  while (f.TryBlockRead(buf, sizeof buf, got) == 0 && got > 0)
    out.append(buf, static_cast<std::size_t>(got));
  (void)f.TryClose();  // read only: nothing to report
  return out;
}

// A directory under the temporary directory, removed with all it holds.
struct TempDir : testsupport::TempDir {
  TempDir() : testsupport::TempDir("dostest") {}
  std::string path = testsupport::TempDir::path();
};

// C: = <tmp>/c (current, at its root), D: = <tmp>/d; extra map lines may add
// printers or options. The working directory is restored at the end.
class DriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf) != nullptr) oldCwd_ = buf;
    mkdir((tmp / "c").c_str(), 0755);
    mkdir((tmp / "d").c_str(), 0755);
    Load("");
  }
  void TearDown() override {
    if (!oldCwd_.empty() && chdir(oldCwd_.c_str()) != 0) {
    }
  }
  // Loads a map of C:, D: and the extra lines, starting in <tmp>/c/startRel.
  void Load(const std::string& extra, const std::string& startRel = "") {
    WriteHostFile(tmp / "dosdrives.conf", "C: c\nD: d\n" + extra);
    std::string error;
    ASSERT_TRUE(dos::LoadDriveMap(tmp / "dosdrives.conf", C(startRel), &error)) << error;
  }
  std::string C(const std::string& rel = "") const {
    return rel.empty() ? tmp / "c" : tmp / ("c/" + rel);
  }
  std::string D(const std::string& rel = "") const {
    return rel.empty() ? tmp / "d" : tmp / ("d/" + rel);
  }
  // The names a search finds, in its order, each followed by a blank; or
  // "error N".
  static std::string Listing(const std::string& pattern, std::uint8_t mask) {
    std::string out;
    dos::SearchRec rec;
    int rc = dos::TryFindFirst(pattern, mask, rec);
    if (rc != 0) return "error " + std::to_string(rc);
    for (; rc == 0; rc = dos::TryFindNext(rec)) out += rec.name.str() + " ";
    return out;
  }

  TempDir tmp;

 private:
  std::string oldCwd_;
};

}  // namespace filetest
