// The bottom of the DOS layer: DOS error codes, file attribute bits, the
// size limit of DOS's 32-bit fields and the host errno in DOS terms. Every
// part of the layer includes this and nothing of the layer is included here.
#pragma once

#include <errno.h>

#include <cstdint>

namespace dos {

// DOS error codes.
enum : int {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kNotEnoughMemory = 8,
  kInvalidFormat = 11,
  kInvalidDrive = 15,
  kNotSameDevice = 17,  // rename across drives
  kNoMoreFiles = 18,
  kDiskReadError = 100,
  kDiskWriteError = 101,
  kFileNotOpen = 103,
  kFileNotOpenForInput = 104,
  kFileNotOpenForOutput = 105,
  kDeviceErrorBase = 150,  // + the DOS device error number:
  kDeviceWriteProtected = 150,
  kDeviceNotReady = 152,
  kDeviceOutOfPaper = 159,
  kDeviceWriteFault = 160,
  kDeviceReadFault = 161,
  kDeviceGeneralFailure = 162,
};

// File attributes.
enum : std::uint8_t {
  kReadOnly = 0x01,
  kHidden = 0x02,
  kSysFile = 0x04,
  kVolumeId = 0x08,
  kDirectory = 0x10,
  kArchive = 0x20,
  kAnyFile = 0x3F,
};

// Sizes and byte counts as DOS's signed 32-bit fields hold them.
constexpr std::int64_t kMaxDosSize = 0x7FFFFFFF;
constexpr std::int64_t ClampDosSize(std::int64_t n) { return n > kMaxDosSize ? kMaxDosSize : n; }

namespace detail {

// DOS error code for a host errno; fallback where DOS has no word for it.
[[nodiscard]] constexpr int ErrnoToDos(int err, int fallback) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ETXTBSY:
    case ENOTEMPTY:
      return kAccessDenied;
    case ENOMEM:
      return kNotEnoughMemory;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskWriteError;
    default:
      return fallback;
  }
}

}  // namespace detail
}  // namespace dos
