// Host files for every test fixture: temporary directories, whole-file reads
// and writes and local time stamps, in one place.
#pragma once

#include <ftw.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace testsupport {

// A new directory in the temporary directory (TMPDIR, else /tmp), named
// PREFIX-XXXXXX and taken by its real path; removed with all it holds, read-only
// directories included.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "zorva-test") {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    char real[PATH_MAX];
    path_ = realpath(tmpl.c_str(), real) != nullptr ? real : tmpl;
  }
  ~TempDir() {
    nftw(path_.c_str(), OpenUp, 16, FTW_PHYS);
    nftw(path_.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  static int OpenUp(const char* p, const struct stat*, int type, struct FTW*) {
    if (type == FTW_D) chmod(p, 0755);
    return 0;
  }
  static int Remove(const char* p, const struct stat*, int type, struct FTW*) {
    return type == FTW_DP ? rmdir(p) : unlink(p);
  }
  std::string path_;
};

inline std::string ReadHostFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void WriteHostFile(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Local date and time as the host's seconds, summer time as the date has it.
inline time_t LocalTime(int y, int mo, int d, int h, int mi, int s) {
  struct tm tm {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

inline bool HostExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Deterministic file contents of n bytes, different for every seed.
inline std::string Bytes(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

}  // namespace testsupport
