/*
 * Reads an image, a block device or a host directory into one MediumRead with the hashes,
 * attributes and times of its files. ReadMedium picks the way by file type: images and devices are
 * hashed whole and then walked through the diskette reader, while a directory is listed by the
 * host and its entries are put into DOS form, so both give the same kind of record. Failures leave
 * as std::runtime_error with a message that can be shown.
 */
#include "ledger/medium.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "dos/site_tools.h"
#include "ledger/hashing.h"

namespace ledger {
namespace {

[[noreturn]] void HostFail(const std::string& what, const std::string& path) {
  throw std::runtime_error("cannot read " + path + ": " + what);
}

// Reads a host file whole into h and adds its length to size.
void HashFile(const std::string& path, int flags, Hasher& h, std::int64_t& size) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) HostFail(std::strerror(errno), path);
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = read(fd, buf.data(), buf.size());
    // A read broken off by a signal has taken nothing, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may change errno.
      int e = errno;
      close(fd);
      HostFail(std::strerror(e), path);
    }
    if (n == 0) break;
    h.Add(buf.data(), static_cast<std::size_t>(n));
    size += n;
  }
  close(fd);
}

void WholeHash(const std::string& path, MediumRead& out) {
  Hasher h;
  HashFile(path, 0, h, out.size);
  std::string sha256, sha1;
  h.Finish(sha256, sha1);
  out.sha256 = sha256;
}

std::string EngineCause(const std::string& path, int code) {
  // Prefers the engine's own explanation; the bare DOS error code is the fallback.
  std::optional<dos::site::Cause> c = dos::site::LastCause();
  if (c && !c->reason.empty()) return c->text;
  return "the diskette cannot be read (DOS error " + std::to_string(code) + ") at " + path;
}

// {"DOS", "BIN"} becomes \DOS\BIN, and the empty path of the root becomes a single backslash.
std::string DosDir(const dos::site::DiskettePath& p) {
  std::string s;
  for (auto& c : p) s += "\\" + c;
  return s.empty() ? "\\" : s;
}

void Walk(dos::site::DisketteReader& v, const dos::site::DiskettePath& dir, const std::string& path,
          MediumRead& out, int depth) {
  std::vector<dos::site::DisketteEntry> entries;
  if (int rc = v.List(dir, entries); rc != 0) throw std::runtime_error(EngineCause(path, rc));
  for (auto& e : entries) {
    dos::site::DiskettePath p = dir;
    p.push_back(e.name);
    if (e.attr & 0x10) {
      // Attribute bit 0x10 marks a directory. The depth limit ends the recursion even if a damaged
      // medium has directories that lead back into themselves.
      if (depth < 16) Walk(v, p, path, out, depth + 1);
      continue;
    }
    Hasher h;
    std::int64_t size = 0;
    int rc = v.Read(p, [&](const void* block, std::size_t n) {
      h.Add(block, n);
      size += static_cast<std::int64_t>(n);
    });
    if (rc != 0) throw std::runtime_error(EngineCause(path, rc));
    MediumFile m;
    m.dir = DosDir(dir);
    m.name = e.name;
    m.attr = e.attr;
    m.size = size;
    // The entry packs both DOS words into one value, the date in the upper 16 bits and the time in
    // the lower.
    m.date = e.time >> 16;
    m.time = e.time & 0xFFFF;
    h.Finish(m.sha256, m.sha1);
    out.files.push_back(m);
  }
}

void ReadDirectory(const std::string& root, MediumRead& out) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> paths;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) paths.push_back(it->path());
  }
  if (ec) HostFail(ec.message(), root);
  // The host lists directories in no fixed order; sorting gives the same order on each read.
  std::sort(paths.begin(), paths.end());
  for (auto& p : paths) {
    MediumFile m;
    fs::path rel = fs::relative(p, root);
    std::string dir;
    for (auto it = rel.begin(); it != rel.end(); ++it) {
      std::string part = it->string();
      for (char& c : part) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (std::next(it) == rel.end()) m.name = part;
      else dir += "\\" + part;
    }
    m.dir = dir.empty() ? "\\" : dir;
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) HostFail(std::strerror(errno), p.string());
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    // DOS dates count years from 1980 in the upper bits, so 2024-03-05 is 44<<9 | 3<<5 | 5 =
    // 22629. Earlier years cannot be expressed and give 0.
    m.date = tm.tm_year < 80 ? 0 : ((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday;
    // Seconds are kept in steps of two: 13:45:30 is 13<<11 | 45<<5 | 15 = 28079.
    m.time = (tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2);
    // 0x20 is the archive bit; 0x21 adds read-only for a file its owner may not write.
    m.attr = (st.st_mode & S_IWUSR) ? 0x20 : 0x21;
    Hasher h;
    HashFile(p.string(), O_NOFOLLOW, h, m.size);
    h.Finish(m.sha256, m.sha1);
    out.files.push_back(m);
  }
}

}  // namespace

MediumRead ReadMedium(const std::string& path) {
  MediumRead out;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) HostFail(std::strerror(errno), path);
  if (S_ISDIR(st.st_mode)) {
    out.kind = "directory";
    ReadDirectory(path, out);
    return out;
  }
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))
    HostFail("it is no diskette image, diskette drive or directory", path);
  out.kind = S_ISBLK(st.st_mode) ? "device" : "image";
  WholeHash(path, out);
  // EngineCause reports the last cause, so one left from an earlier path is dropped first.
  dos::site::ForgetCause();
  // Read only: a device without a format= is never formatted, and a read
  // takes no lock and writes nothing. A loop device is no removable drive,
  // so the device is taken as "fixed" (which only allows it to be read).
  std::unique_ptr<dos::site::DisketteReader> v =
      out.kind == "image" ? dos::site::DisketteReader::OnImage(path)
                          : dos::site::DisketteReader::OnDevice(path, "the diskette");
  if (int rc = v->Ready(); rc != 0) throw std::runtime_error(EngineCause(path, rc));
  Walk(*v, {}, path, out, 0);
  return out;
}

}  // namespace ledger
