// Copying a directory of files through the DOS file services, against cp -p.
//
// Lays out a directory of N files of 1-64 KB (fixed seed) under /tmp, copies
// it the way the commissioning run does (find first / find next, attributes,
// open, read the stamp, create, size against the free bytes, 2048-byte
// blocks, set the stamp, close), then copies the same tree with cp -p, and
// prints the best of five rounds of each (BENCH_ROUNDS=n for another count).
// Runs N = 2,000 and 10,000 unless counts are given on the command line.
//
//   bench_copy_tree [N ...]

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dos/drives.h"
#include "dos/files.h"

namespace {

int Remove(const char* path, const struct stat*, int type, struct FTW*) {
  return type == FTW_DP ? rmdir(path) : unlink(path);
}

void RemoveTree(const std::string& dir) { nftw(dir.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS); }

void MakeSource(const std::string& dir, int count) {
  mkdir(dir.c_str(), 0755);
  std::mt19937 rng(4711);
  std::uniform_int_distribution<int> size(1024, 65536);
  std::vector<char> data(65536);
  for (char& c : data) c = static_cast<char>(rng());
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/F%07d.DAT", i);
    FILE* f = std::fopen((dir + name).c_str(), "wb");
    std::fwrite(data.data(), 1, static_cast<std::size_t>(size(rng)), f);
    std::fclose(f);
  }
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The copy loop of the commissioning run, error checks included.
int CopyThroughServices(const std::string& from, const std::string& to) {
  int copied = 0;
  dos::SearchRec rec;
  char block[2048];
  for (int rc = dos::TryFindFirst(from + "\\*.*", dos::kArchive | dos::kReadOnly, rec); rc == 0;
       rc = dos::TryFindNext(rec)) {
    dos::File src, dst;
    src.Assign(from + "\\" + rec.name.str());
    dst.Assign(to + "\\" + rec.name.str());
    std::uint8_t attr = 0;
    std::uint32_t stamp = 0;
    std::int32_t size = 0;
    if (dos::TryGetFAttr(from + "\\" + rec.name.str(), attr) != 0) return -1;
    if (src.TryReset() != 0 || src.TryGetFTime(stamp) != 0 || dst.TryRewrite() != 0) return -1;
    if (src.TryFileSize(size) != 0 || size >= dos::DiskFree(3)) return -1;
    int got = 0, written = 0;
    do {
      if (src.TryBlockRead(block, sizeof block, got) != 0) return -1;
      if (got > 0 && dst.TryBlockWrite(block, got, written) != 0) return -1;
    } while (got == static_cast<int>(sizeof block));
    if (dst.TrySetFTime(stamp) != 0 || dst.TryClose() != 0 || src.TryClose() != 0) return -1;
    ++copied;
  }
  return copied;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {2000, 10000};
  const char* roundsEnv = std::getenv("BENCH_ROUNDS");
  int rounds = roundsEnv != nullptr && std::atoi(roundsEnv) > 0 ? std::atoi(roundsEnv) : 5;
  char tmpl[] = "/tmp/copybench-XXXXXX";
  std::string root = mkdtemp(tmpl);
  std::FILE* map = std::fopen((root + "/dosdrives.conf").c_str(), "w");
  std::fprintf(map, "C: %s\n", root.c_str());
  std::fclose(map);
  std::string error;
  if (!dos::LoadDriveMap(root + "/dosdrives.conf", root, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("%8s %12s %12s %8s\n", "files", "services s", "cp -p s", "ratio");
  double first = 0;
  for (int n : counts) {
    std::string src = root + "/SRC", dst = root + "/DST", cpDst = root + "/CPDST";
    MakeSource(src, n);
    // Warm the cache once so that neither side pays for the first read.
    if (std::system(("cat " + src + "/* >/dev/null").c_str()) != 0) return 1;
    double best = 1e9, bestCp = 1e9;
    for (int round = 0; round < rounds; ++round) {
      RemoveTree(dst);
      mkdir(dst.c_str(), 0755);
      sync();
      auto t0 = std::chrono::steady_clock::now();
      int copied = CopyThroughServices("C:\\SRC", "C:\\DST");
      double t = Seconds(t0);
      if (copied != n) {
        std::fprintf(stderr, "copied %d of %d\n", copied, n);
        return 1;
      }
      best = std::min(best, t);

      RemoveTree(cpDst);
      mkdir(cpDst.c_str(), 0755);
      sync();
      t0 = std::chrono::steady_clock::now();
      if (std::system(("cp -p " + src + "/* " + cpDst + "/").c_str()) != 0) return 1;
      bestCp = std::min(bestCp, Seconds(t0));
    }
    if (first == 0) first = best;
    std::printf("%8d %12.3f %12.3f %8.2f", n, best, bestCp, best / bestCp);
    if (n != counts.front())
      std::printf("   %.2f x the time for %d files", best / first, counts.front());
    std::printf("\n");
    RemoveTree(src);
    RemoveTree(dst);
    RemoveTree(cpDst);
  }
  RemoveTree(root);
  return 0;
}
