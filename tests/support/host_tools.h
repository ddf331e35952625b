// The host's own tools in tests: the file system tools of dosfstools and
// mtools that check our diskette images from outside.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testsupport {

// mkfs.fat and fsck.fat live in sbin, which an ordinary PATH leaves out.
inline void WithSbinOnPath() {
  const char* path = std::getenv("PATH");
  std::string p = path != nullptr ? path : "/usr/bin:/bin";
  if (p.find("/usr/sbin") == std::string::npos) setenv("PATH", (p + ":/usr/sbin:/sbin").c_str(), 1);
}

// A shell command's exit status; -1 when it did not end by itself.
inline int Sh(const std::string& cmd) {
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The same with what the command wrote (standard output and error).
struct ShellRun {
  int status = -1;
  std::string out;
};

inline ShellRun ShOutput(const std::string& cmd) {
  ShellRun r;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace testsupport
