// Writing 300 files of 1-8 KB onto a fresh diskette image: the FAT12 engine
// (as the layer copies: 2048-byte pieces, the source's stamp) against one
// `mcopy -i -m` of the same files into an identical fresh image (both into
// a subdirectory, as 300 names do not fit into the root), run side
// by side and alternating. Prints the medians and the ratio (goal <= 1.0).
// Also: the cost of a create and close when the image already holds many
// files against an empty one, in a subdirectory (goal: flat).
//
//   bench_fat12_write [rounds]

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dos/errors.h"
#include "dos/files.h"
#include "dos/files/fat12/fat12.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

// A step of the set-up or of a measured round that fails makes the figures
// meaningless: the benchmark stops there.
void Must(int rc, const char* what) {
  if (rc == dos::kOk) return;
  std::fprintf(stderr, "%s failed: DOS error %d\n", what, rc);
  std::exit(1);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int Run(const std::string& cmd) {
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

struct Source {
  std::string host;
  std::string name;
  std::uint32_t stamp;
};

// The engine's copy of every source, as the layer's copy loop does it.
bool EngineCopy(const std::string& image, const std::vector<Source>& files) {
  dos::fat12::Volume v(image);
  std::vector<char> buf(2048);
  for (const Source& s : files) {
    int fd = open(s.host.c_str(), O_RDONLY);
    if (fd < 0) return false;
    std::unique_ptr<dos::fat12::Handle> f;
    if (v.Create({"DATA", s.name}, dos::kArchive, f) != 0) return false;
    for (;;) {
      ssize_t n = read(fd, buf.data(), buf.size());
      if (n <= 0) break;
      std::uint32_t w = 0;
      if (f->Write(buf.data(), static_cast<std::uint32_t>(n), w) != 0 || w != n) return false;
    }
    close(fd);
    if (f->SetTime(s.stamp) != 0 || f->Close() != 0) return false;
  }
  return true;
}

// Microseconds per create + small write + close in a directory that already
// holds `already` files.
double CreateCost(const std::string& dir, int already) {
  std::string image = dir + "/cost.img";
  unlink(image.c_str());
  Must(dos::fat12::FormatImage(image, *dos::fat12::FindFormat(1440)), "format");
  dos::fat12::Volume v(image);
  Must(v.MakeDir({"SUB"}), "mkdir");
  std::unique_ptr<dos::fat12::Handle> f;
  std::uint32_t w = 0;
  for (int i = 0; i < already; ++i) {
    std::string name = "P";
    name += std::to_string(i);
    Must(v.Create({"SUB", name}, dos::kArchive, f), "create");
    Must(f->Write("x", 1, w), "write");
    Must(f->Close(), "close");
  }
  const int n = 100;
  auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) {
    std::string name = "Q";
    name += std::to_string(i);
    Must(v.Create({"SUB", name}, dos::kArchive, f), "create");
    Must(f->Write("x", 1, w), "write");
    Must(f->Close(), "close");
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  char tmpl[] = "/tmp/bench-fat12-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  setenv("MTOOLS_SKIP_CHECK", "1", 1);
  if (const char* path = std::getenv("PATH"))
    setenv("PATH", (std::string(path) + ":/usr/sbin:/sbin").c_str(), 1);

  // 300 files of 1..8 KB, in the order a listing would give them.
  std::string src = dir + "/src";
  mkdir(src.c_str(), 0755);
  std::vector<Source> files;
  std::string list;
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.DAT", i);
    // Small ones more often, so that all of them fit: 1.0 MB in all.
    std::size_t spread = (static_cast<std::size_t>(i) * 7919) % (7 * 1024 + 1);
    std::size_t size = 1024 + spread * spread / (7 * 1024);
    std::string bytes(size, '\0');
    for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>((k * 31 + i) & 0xFF);
    WriteAll(src + "/" + name, bytes);
    files.push_back({src + "/" + name, name, dos::PackTime({2024, 5, 6, 7, 8, 10})});
    list += " '" + src + "/" + name + "'";
  }

  std::string fresh = dir + "/fresh.img";
  // 300 names do not fit into a root of 224: both write into a subdirectory.
  Must(dos::fat12::FormatImage(fresh, *dos::fat12::FindFormat(1440)), "format");
  Must(dos::fat12::Volume(fresh).MakeDir({"DATA"}), "mkdir");
  const std::string freshBytes = ReadAll(fresh);
  std::vector<double> ours, theirs;
  for (int r = 0; r < rounds; ++r) {
    for (int side = 0; side < 2; ++side) {
      bool engineFirst = r % 2 == 0;
      bool engine = (side == 0) == engineFirst;
      std::string image = dir + (engine ? "/ours.img" : "/theirs.img");
      WriteAll(image, freshBytes);
      auto t0 = Clock::now();
      bool ok = engine ? EngineCopy(image, files)
                       : Run("mcopy -m -i '" + image + "'" + list + " ::DATA") == 0;
      double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      if (!ok) {
        std::fprintf(stderr, "%s failed\n", engine ? "engine" : "mcopy");
        return 1;
      }
      (engine ? ours : theirs).push_back(ms);
    }
  }
  bool clean = Run("fsck.fat -n '" + dir + "/ours.img' >/dev/null") == 0 &&
               Run("fsck.fat -n '" + dir + "/theirs.img' >/dev/null") == 0;
  double a = Median(ours), b = Median(theirs);
  std::printf("300 files of 1-8 KB onto a fresh 1.44 MB image, %d rounds (median)\n", rounds);
  std::printf("  FAT12 engine   %8.2f ms\n", a);
  std::printf("  mcopy -i       %8.2f ms\n", b);
  std::printf("  ratio          %8.2f   (goal <= 1.0)%s\n", a / b,
              clean ? "" : "   FSCK NOT CLEAN");

  double empty = CreateCost(dir, 0), full = CreateCost(dir, 1000);
  std::printf(
      "create+write+close in a subdirectory: %.1f us empty, %.1f us beside 1000 files (x%.2f)\n",
      empty, full, full / empty);
  Run("rm -rf '" + dir + "'");
  return 0;
}
