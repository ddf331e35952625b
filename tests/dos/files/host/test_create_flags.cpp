// A create never asks the host for O_CREAT on a file that exists: the host
// refuses that for another account's file in a sticky group- or
// world-writable directory (fs.protected_regular), as the program directory
// of a shared site is. A seccomp filter in a child process stands in for the
// sysctl, which is the machine's: it refuses every O_CREAT open without
// O_EXCL, as the host does for every such file.

#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cstdlib>
#include <string>

#include "dos/files.h"
#include "support/files_fixture.h"

namespace {

using filetest::ReadHostFile;
using filetest::WriteDos;
using filetest::WriteHostFile;

// From here on, the process gets EACCES for an open with O_CREAT but not O_EXCL.
bool RefuseCreateOverExisting() {
  constexpr unsigned kFlags = O_CREAT | O_EXCL;
  struct sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 0, 6),
      // open's flags are its second argument, openat's its third.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[1])),
      BPF_STMT(BPF_JMP | BPF_JA | BPF_K, 1),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2])),
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, kFlags),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, O_CREAT, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog prog {};
  prog.len = static_cast<unsigned short>(sizeof code / sizeof code[0]);
  prog.filter = code;
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

class CreateFlagsTest : public filetest::DriveTest {};

TEST_F(CreateFlagsTest, ExistingFilesAreRewrittenWithoutOCreat) {
  WriteHostFile(C("ZORVA.KUN"), "theirs, longer");
  WriteHostFile(C("lower.dat"), "theirs, longer");
  std::string kun = C("ZORVA.KUN"), lower = C("lower.dat"), fresh = C("NEW.DAT");
  EXPECT_EXIT(
      {
        if (!RefuseCreateOverExisting()) std::_Exit(2);
        // The filter holds: an O_CREAT open of an existing file is refused.
        if (open(kun.c_str(), O_WRONLY | O_CREAT, 0666) >= 0 || errno != EACCES) std::_Exit(3);
        if (WriteDos("ZORVA.KUN", "ours") != 0) std::_Exit(4);
        if (WriteDos("LOWER.DAT", "ours") != 0) std::_Exit(5);
        if (WriteDos("NEW.DAT", "new") != 0) std::_Exit(6);
        // Rewritten a second time, now known to the listing.
        if (WriteDos("NEW.DAT", "again") != 0) std::_Exit(7);
        std::_Exit(ReadHostFile(kun) == "ours" && ReadHostFile(lower) == "ours" &&
                           ReadHostFile(fresh) == "again"
                       ? 0
                       : 8);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
