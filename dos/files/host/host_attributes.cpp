// DOS attributes of host files: the mode and the extended attribute.

#include "dos/files/host/host_attributes.h"

#include <errno.h>
#include <stdio.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <cstring>

#include "dos/errors.h"
#include "dos/files/host/dir_stamp.h"

namespace dos::detail {

namespace {

constexpr const char* kAttrName = "user.DOSATTRIB";
constexpr int kKeptBits = kHidden | kSysFile | kArchive;

// Sets the extended attribute to bits; 0 or errno. The host lets an ordinary
// owner change the attribute of a read-only file only while it is writable:
// for that moment, and no longer.
int WriteDosAttrib(const std::string& host, mode_t mode, int bits) {
  char value[8];
  std::snprintf(value, sizeof value, "0x%02X", bits);
  auto set = [&] {
    return setxattr(host.c_str(), kAttrName, value, std::strlen(value), 0) == 0 ? 0 : errno;
  };
  int e = set();
  if ((e == EACCES || e == EPERM) && (mode & S_IWUSR) == 0 &&
      chmod(host.c_str(), mode | S_IWUSR) == 0) {
    e = set();
    if (chmod(host.c_str(), mode) != 0 && e == 0) e = errno;
  }
  return e;
}

}  // namespace

int ReadDosAttrib(const std::string& host) {
  char buf[64];
  ssize_t n = getxattr(host.c_str(), kAttrName, buf, sizeof buf - 1);
  if (n <= 0) return -1;
  buf[n] = 0;
  if (n >= 3 && buf[0] == '0' && (buf[1] == 'x' || buf[1] == 'X'))
    return static_cast<int>(std::strtol(buf + 2, nullptr, 16)) & 0xFF;
  return static_cast<unsigned char>(buf[0]);
}

std::uint8_t HostAttr(const std::string& host, const struct stat& st, AttribMemo* memo) {
  return AttrOf(st, memo != nullptr ? memo->Get(host, st, ReadDosAttrib) : ReadDosAttrib(host));
}

std::uint8_t AttrOf(const struct stat& st, int x) {
  std::uint8_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= kDirectory;
  if (ReadOnly(st)) a |= kReadOnly;
  if (x < 0) {
    if (!S_ISDIR(st.st_mode)) a |= kArchive;
  } else {
    a |= static_cast<std::uint8_t>(x & kKeptBits);
  }
  return a;
}

int SetHostAttr(const std::string& host, const struct stat& st, std::uint8_t attr) {
  if (attr & (kVolumeId | kDirectory) & ~(S_ISDIR(st.st_mode) ? kDirectory : 0))
    return kAccessDenied;
  mode_t mode = st.st_mode & 07777;
  mode_t want = (attr & kReadOnly) ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH))
                                   : (mode | S_IWUSR);
  int bits = attr & kKeptBits;
  int now = ReadDosAttrib(host);
  int plain = S_ISDIR(st.st_mode) ? 0 : kArchive;  // what no attribute means
  bool same = now < 0 ? bits == plain : (now & kKeptBits) == bits;
  int e = same ? 0 : WriteDosAttrib(host, mode, bits);
  if (want != mode && chmod(host.c_str(), want) != 0) return ErrnoToDos(errno, kAccessDenied);
  // Without extended attributes only the plain state can be kept.
  if (e != 0) return (e == ENOTSUP || e == EOPNOTSUPP) && bits == plain ? kOk : kAccessDenied;
  return kOk;
}

int AttribMemo::Get(const std::string& path, const struct stat& st,
                    int (*read)(const std::string&)) {
  Key key{st.st_dev, st.st_ino};
  auto it = seen_.find(key);
  if (it != seen_.end() && SameTime(it->second.ctime, st.st_ctim)) return it->second.value;
  int value = read(path);
  if (Recent(st.st_ctim)) {
    if (it != seen_.end()) seen_.erase(it);
    return value;
  }
  if (it == seen_.end()) {
    if (seen_.size() >= 65536) seen_.clear();  // keep it small
    it = seen_.emplace(key, ChangeLine{}).first;
  }
  it->second.ctime = st.st_ctim;
  it->second.value = value;
  return value;
}

}  // namespace dos::detail
