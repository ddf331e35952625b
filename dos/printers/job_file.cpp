// The job files of a printer directory (job_file.h).

#include "dos/printers/job_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "dos/base/host_io.h"

namespace dos::detail {
namespace {

// The numbers of the jobs in dir, sorted; false with err when it cannot be read.
bool JobNumbers(const std::string& dir, int number, std::vector<std::int64_t>& taken, int& err) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    err = errno;
    return false;
  }
  taken.clear();
  while (dirent* e = readdir(d))
    if (std::int64_t n = JobNumber(e->d_name, number); n > 0) taken.push_back(n);
  closedir(d);
  std::sort(taken.begin(), taken.end());
  return true;
}

// One above the highest, or the lowest free once the largest is taken; 0
// when none is free.
std::int64_t NextJobNumber(const std::vector<std::int64_t>& taken) {
  if (taken.empty()) return 1;
  if (taken.back() < kLargestJob) return taken.back() + 1;
  std::int64_t free = 1;
  for (std::int64_t n : taken) {
    if (n > free) break;
    if (n == free) ++free;
  }
  return free <= kLargestJob ? free : 0;
}

}  // namespace

std::int64_t JobNumber(const std::string& name, int number) {
  char prefix[16];
  int len = std::snprintf(prefix, sizeof prefix, "LPT%d-", number);
  if (name.compare(0, static_cast<std::size_t>(len), prefix) != 0) return 0;
  std::size_t i = static_cast<std::size_t>(len), digits = 0;
  std::int64_t n = 0;
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i, ++digits)
    n = std::min(n * 10 + (name[i] - '0'), kLargestJob + 1);  // bounded: never past the largest
  if (digits == 0 || (i < name.size() && name[i] != '.')) return 0;
  return std::min(n, kLargestJob);
}

int CreateJobFile(const std::string& dir, int number, std::string& path, int& err) {
  std::vector<std::int64_t> taken;
  // Another writer may take the number between the look and the create.
  for (int tries = 0; tries < 100; ++tries) {
    if (!JobNumbers(dir, number, taken, err)) return -1;
    std::int64_t n = NextJobNumber(taken);
    if (n == 0) {
      err = EEXIST;
      return -1;
    }
    char name[40];
    std::snprintf(name, sizeof name, "LPT%d-%04lld.PRN", number, static_cast<long long>(n));
    std::string file = JoinHost(dir, name);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      path = file;
      return fd;
    }
    if (errno != EEXIST) {
      err = errno;
      return -1;
    }
  }
  err = EEXIST;
  return -1;
}

}  // namespace dos::detail
