// What a DOS path names.

#include "dos/files/paths.h"

#include "dos/base/names.h"
#include "dos/errors.h"

namespace dos::detail {

namespace {
constexpr std::size_t kMaxDosPath = 127;
}  // namespace

int ParseDosPath(std::string_view path, bool devices, Target& t) {
  t = Target{};
  // The limit counts the drive prefix too: 127 bytes pass, 128 fail.
  if (path.empty() || path.size() > kMaxDosPath) return kPathNotFound;
  int drive = CurrentDriveNumber();
  if (path.size() >= 2 && path[1] == ':') {
    char d = UpperChar(path[0]);
    if (d < 'A' || d > 'Z') return kPathNotFound;
    drive = d - 'A' + 1;
    path.remove_prefix(2);
  }
  t.drive = drive;
  // Judged once the drive prefix is gone, so "C:\X" is absolute and "C:X" is not.
  t.path.absolute = !path.empty() && (path[0] == '\\' || path[0] == '/');
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = i;
    while (j < path.size() && path[j] != '\\' && path[j] != '/') ++j;
    // Empty components are dropped: "\A\\B\" gives A and B, and "\" alone gives none.
    if (j > i) t.path.parts.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  // A printer is a device name in any directory.
  if (devices && !t.path.parts.empty()) {
    if (int p = DeviceNumber(t.path.parts.back()); p != 0) {
      t.printer = p;
      // Returns before the drive lookup, so a printer named on an unmapped drive still succeeds,
      // with t.on left null.
      return kOk;
    }
  }
  t.on = DriveAt(drive);
  if (t.on == nullptr) return kPathNotFound;
  return t.on->CheckMedium();
}

}  // namespace dos::detail
