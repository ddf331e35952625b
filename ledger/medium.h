// A diskette as verify finds it: the whole medium's SHA-256 (images and
// devices) and every file on it with its hashes. Images and diskette drives
// are read with the suite's own FAT12 engine, read only, so that a device
// is read exactly as the programs read it; a directory diskette is read as
// the host directory drive shows it (names in upper case).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ledger {

struct MediumFile {
  std::string dir;  // "\\" for the root, "\\SUB" below it
  std::string name;
  std::int64_t attr = 0, size = 0, date = 0, time = 0;
  std::string sha256, sha1;
};

struct MediumRead {
  std::string kind;  // "image", "device", "directory"
  std::optional<std::string> sha256;
  std::int64_t size = 0;
  std::vector<MediumFile> files;
};

// Throws std::runtime_error with the host's words when the medium cannot be read.
MediumRead ReadMedium(const std::string& path);

}  // namespace ledger
