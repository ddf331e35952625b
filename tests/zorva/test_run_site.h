// A temporary ZORVA installation for whole-program runs: drive C: with the
// program directory \ZORVA (ZORVA.INI, \ZV1, \ZV2, a stand-in DRUCKEN.EXE)
// and the module library \LIB; drives A: (3.5-inch) and B: (5.25-inch) are
// diskette directories with the capacities of the real media.
//
// ZORVA runs headless with its keys on a pipe, so that a test can act between
// keys, e.g. take a full diskette out of its drive while the box waits.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "dos/testing/testing.h"
#include "test_program_site.h"

namespace zorva_test {

inline void StampHost(const fs::path& p, const char* when) {
  std::tm tm{};
  strptime(when, "%Y-%m-%d %H:%M:%S", &tm);
  tm.tm_isdst = -1;
  struct timespec t[2];
  t[0].tv_sec = t[1].tv_sec = std::mktime(&tm);
  t[0].tv_nsec = t[1].tv_nsec = 0;
  utimensat(AT_FDCWD, p.c_str(), t, 0);
}

using dos::testing::Repeat;

// The keys up to the end of the module selection: title box, the sixteen
// customer fields (the diskette format typed into the eleventh), J, the
// selection keys and Esc.
inline std::string KeysToRun(const std::string& diskFormat, const std::string& selection) {
  std::string k = "\r";
  for (int field = 1; field <= 16; ++field) k += (field == 11 ? diskFormat : "") + "\r";
  return k + "J" + selection + "\x1b";
}

struct RunOutcome {
  int exitCode = -1;
  std::string screen;  // the screen dump
  std::vector<std::string> sound;
};

class RunSite {
 public:
  RunSite() {
    fs::create_directories(prog() / "ZV1");
    fs::create_directories(prog() / "ZV2");
    fs::create_directories(c() / "LIB");
    fs::create_directories(a());
    fs::create_directories(b());
    WriteHostFile(root_ / "dosdrives.conf", "C:  " + c().string() + "\nA:  " + a().string() +
                                                "  capacity=1457664\nB:  " + b().string() +
                                                "  capacity=1213952\n");
    Script("DRUCKEN.EXE", "exit 0\n");
  }
  RunSite(const RunSite&) = delete;
  RunSite& operator=(const RunSite&) = delete;

  fs::path root() const { return root_; }
  fs::path c() const { return root_ / "c"; }
  fs::path prog() const { return c() / "ZORVA"; }
  fs::path a() const { return root_ / "a"; }
  fs::path b() const { return root_ / "b"; }

  void Ini(const std::vector<IniModule>& modules, IniSettings s = {}) {
    s.workDir = "\\ZORVA";
    WriteHostFile(prog() / "ZORVA.INI", MakeIni(s, modules));
  }
  // A library file with a fixed stamp.
  void Lib(const std::string& path, const std::string& bytes, const char* when) {
    fs::path p = c() / "LIB" / path;
    fs::create_directories(p.parent_path());
    WriteHostFile(p, bytes);
    StampHost(p, when);
  }
  // A program of the site in the program directory.
  void Script(const std::string& name, const std::string& body) {
    WriteHostFile(prog() / name, "#!/bin/sh\n" + body);
    fs::permissions(prog() / name, fs::perms::owner_all);
  }
  std::string Get(const std::string& name) const { return ReadHostFile(prog() / name); }

  // The files of a host directory, name -> bytes, as one comparable text.
  static std::string Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string r;
    for (const auto& n : names) r += n + "=" + ReadHostFile(dir / n) + "\n";
    return r;
  }

  // Runs ZORVA.EXE. keys[0] is written at once; keys[i] after the i-th alarm
  // tune began and between(i) ran. The input ends after the last keys.
  template <typename Between>
  RunOutcome Run(const std::vector<std::string>& keys, Between between) {
    fs::remove(root_ / "screen.txt");
    fs::remove(root_ / "sound.log");
    int pipefd[2];
    if (pipe(pipefd) != 0) throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid == 0) {
      dup2(pipefd[0], 0);
      close(pipefd[0]);
      close(pipefd[1]);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      if (chdir(prog().c_str()) != 0) _exit(127);
      setenv("DOS_CONSOLE", "headless", 1);
      setenv("DOSDRIVES", (root_ / "dosdrives.conf").c_str(), 1);
      setenv("DOS_SCREEN_DUMP", (root_ / "screen.txt").c_str(), 1);
      setenv("DOS_SOUND_LOG", (root_ / "sound.log").c_str(), 1);
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      execl(ZORVA_EXE, ZORVA_EXE, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipefd[0]);
    signal(SIGPIPE, SIG_IGN);
    RunOutcome out;
    bool ended = false;
    int status = 0;
    for (std::size_t i = 0; i < keys.size() && !ended; ++i) {
      if (i > 0) {
        // Wait for the i-th alarm (its 440 Hz step is played once a tune).
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Count(ReadSound(), "sound 440") < static_cast<int>(i)) {
          if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
          }
          if (std::chrono::steady_clock::now() > deadline) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (ended) break;
        between(static_cast<int>(i));
      }
      if (write(pipefd[1], keys[i].data(), keys[i].size()) < 0) break;
    }
    close(pipefd[1]);
    if (!ended) waitpid(pid, &status, 0);
    out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    out.screen = ReadHostFile(root_ / "screen.txt");
    out.sound = ReadSound();
    return out;
  }
  RunOutcome Run(const std::string& keys) {
    return Run(std::vector<std::string>{keys}, [](int) {});
  }

  static int Count(const std::vector<std::string>& v, const std::string& s) {
    return static_cast<int>(std::count(v.begin(), v.end(), s));
  }

 private:
  std::vector<std::string> ReadSound() const {
    std::vector<std::string> lines;
    std::string text = ReadHostFile(root_ / "sound.log");
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t nl = text.find('\n', start);
      if (nl == std::string::npos) nl = text.size();
      lines.push_back(text.substr(start, nl - start));
      start = nl + 1;
    }
    return lines;
  }

  testsupport::TempDir dir_{"zorva-run"};
  fs::path root_ = dir_.path();
};

// Row r (1-based) of a screen dump, as UTF-8 text.
inline std::string DumpRow(const std::string& dump, int row) {
  std::size_t start = 0;
  for (int r = 1; r < row; ++r) {
    start = dump.find('\n', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  return dump.substr(start, dump.find('\n', start) - start);
}

}  // namespace zorva_test
