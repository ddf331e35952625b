// The least a delivery has to do, as a peer for bench/delivery.sh: the same
// moves as ZORVA and the script, made with calls relative to directory
// descriptors and nothing else. Per group, each module's files are copied
// from the library into ZV1 (data and modification time), renamed into ZV2,
// then ZV2 is copied onto the diskette and emptied.
//
//   delivery_moves LIB ZV1 ZV2 DISK MODULES GROUPS
//
// The library holds M01..Mnn; module m belongs to group (m - 1) / (MODULES /
// GROUPS) + 1, as in the benchmark's catalogue. Built by delivery.sh.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Die(const char* what, const std::string& name) {
  std::perror((std::string(what) + " " + name).c_str());
  std::exit(1);
}

int OpenDir(int at, const std::string& path) {
  int fd = openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Die("open", path);
  return fd;
}

// The names of the regular files of the directory dir, sorted as a shell
// glob and a DOS directory search give them: the moves come in the same
// order as the delivery's (on ext4 the order of the hash would be cheaper).
std::vector<std::string> Names(int dir) {
  std::vector<std::string> names;
  int fd = dup(dir);
  DIR* d = fdopendir(fd);
  if (d == nullptr) Die("list", "");
  rewinddir(d);
  while (dirent* e = readdir(d))
    if (e->d_type == DT_REG) names.emplace_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

char buffer[65536];

void Copy(int from, int to, const std::string& name) {
  int in = openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) Die("open", name);
  struct stat st {};
  if (fstat(in, &st) != 0) Die("stat", name);
  int out = openat(to, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (out < 0) Die("create", name);
  for (off_t left = st.st_size; left > 0;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n <= 0) Die("read", name);
    if (write(out, buffer, static_cast<size_t>(n)) != n) Die("write", name);
    left -= n;
  }
  struct timespec times[2] = {{0, UTIME_NOW}, st.st_mtim};
  if (futimens(out, times) != 0) Die("stamp", name);
  close(in);
  if (close(out) != 0) Die("close", name);
}

void CopyAll(int from, int to) {
  for (const std::string& name : Names(from)) Copy(from, to, name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: delivery_moves LIB ZV1 ZV2 DISK MODULES GROUPS\n");
    return 2;
  }
  int lib = OpenDir(AT_FDCWD, argv[1]);
  int zv1 = OpenDir(AT_FDCWD, argv[2]);
  int zv2 = OpenDir(AT_FDCWD, argv[3]);
  int disk = OpenDir(AT_FDCWD, argv[4]);
  int modules = std::atoi(argv[5]), groups = std::atoi(argv[6]);
  int perGroup = modules / groups;
  for (int g = 1; g <= groups; ++g) {
    for (int m = (g - 1) * perGroup + 1; m <= g * perGroup; ++m) {
      char dir[16];
      std::snprintf(dir, sizeof dir, "M%02d", m);
      int module = OpenDir(lib, dir);
      CopyAll(module, zv1);
      close(module);
      for (const std::string& name : Names(zv1))
        if (renameat(zv1, name.c_str(), zv2, name.c_str()) != 0) Die("rename", name);
    }
    CopyAll(zv2, disk);
    for (const std::string& name : Names(zv2))
      if (unlinkat(zv2, name.c_str(), 0) != 0) Die("erase", name);
  }
  return 0;
}
