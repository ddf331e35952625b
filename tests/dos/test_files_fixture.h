// Real temporary directories with a drive map for the file service tests.
#pragma once

#include <ftw.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "dos/drives.h"
#include "dos/files.h"

namespace filetest {

inline int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
  if (type == FTW_DP) {
    chmod(path, 0755);
    return rmdir(path);
  }
  return unlink(path);
}

inline int OpenUp(const char* path, const struct stat*, int type, struct FTW*) {
  if (type == FTW_D) chmod(path, 0755);
  return 0;
}

// A directory under /tmp, removed with all it holds.
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/dostest-XXXXXX";
    char* p = mkdtemp(tmpl);
    if (p == nullptr) throw std::runtime_error("mkdtemp");
    char real[PATH_MAX];
    path = realpath(p, real) ? real : p;
  }
  ~TempDir() {
    nftw(path.c_str(), OpenUp, 16, FTW_PHYS);
    nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
  std::string operator/(const std::string& rel) const { return path + "/" + rel; }
};

inline void WriteHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

inline std::string ReadHostFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline bool HostExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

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
  std::string C(const std::string& rel = "") const { return rel.empty() ? tmp / "c" : tmp / ("c/" + rel); }
  std::string D(const std::string& rel = "") const { return rel.empty() ? tmp / "d" : tmp / ("d/" + rel); }

  TempDir tmp;

 private:
  std::string oldCwd_;
};

}  // namespace filetest
