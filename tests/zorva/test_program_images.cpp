// ZORVA.EXE delivering onto a diskette image and killed in the middle of the
// copy: fsck.fat finds at worst lost clusters, never an entry on free
// clusters, a short chain or clusters in two files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "support/host_tools.h"
#include "test_program_site.h"

namespace {

using namespace zorva_test;

using testsupport::WithSbinOnPath;

std::string Output(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(ZorvaOnImages, KilledInTheMiddleOfACopyLeavesAtWorstLostClusters) {
  WithSbinOnPath();
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    TempSite site;
    fs::path prog = site.c() / "ZORVA";
    fs::create_directories(prog / "ZV1");
    fs::create_directories(prog / "ZV2");
    fs::create_directories(site.c() / "LIB" / "MOD");
    for (int i = 0; i < 200; ++i) {
      std::string name = std::to_string(1000 + i);
      name = "F" + name.substr(1) + ".DAT";
      WriteHostFile(site.c() / "LIB" / "MOD" / name,
                    std::string(2500 + static_cast<std::size_t>(i * 37) % 3000, 'a'));
    }
    site.PutScript("ZORVA/DRUCKEN.EXE", "exit 0\n");
    IniSettings s;
    s.workDir = "\\ZORVA";
    WriteHostFile(prog / "ZORVA.INI",
                  MakeIni(s, {{"MOD", "GRUPPE", "Modul", "MOD\\", "", "", ""}}));
    std::string image = (site.root() / "b.img").string();
    WriteHostFile(site.map(), "C:  " + site.c().string() + "\nB:  " + image + "  format=1200\n");
    // Title box, the form with the 5.25-inch default, J, the module, Esc,
    // the diskette request and its end.
    WriteHostFile(site.root() / "keys", "\r" + std::string(16, '\r') + "J+\x1b\r\r");

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int in = open((site.root() / "keys").c_str(), O_RDONLY);
      int out = open("/dev/null", O_WRONLY);
      if (in < 0 || out < 0 || chdir(prog.c_str()) != 0) _exit(127);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      setenv("DOS_CONSOLE", "headless", 1);
      setenv("DOSDRIVES", site.map().c_str(), 1);
      execl(ZORVA_EXE, ZORVA_EXE, static_cast<char*>(nullptr));
      _exit(127);
    }
    // The image is made at the first look at the drive, as the copy begins.
    for (int i = 0; i < 2000 && !fs::exists(image); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 4));
    kill(pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(fs::exists(image));

    std::string report = Output("fsck.fat -n '" + image + "'");
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
      // Killed between the two FAT copies, the second one is behind.
      bool harmless = line.empty() || line.rfind("fsck.fat ", 0) == 0 ||
                      line.rfind("Reclaimed ", 0) == 0 || line == "Leaving filesystem unchanged." ||
                      line == "FATs differ but appear to be intact." ||
                      line == "  Using first FAT." || line.find(" files, ") != std::string::npos;
      EXPECT_TRUE(harmless) << report;
      if (!harmless) break;
    }
  }
}

}  // namespace
