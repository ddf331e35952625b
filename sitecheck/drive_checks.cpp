// The drives of the map: each host directory, diskette image or diskette
// drive there, of the right kind and size, and usable by the account checked.

#include <sys/stat.h>

#include <string>

#include "dos/base/host_cause.h"
#include "dos/errors.h"
#include "dos/files/fat12/device.h"
#include "dos/files/fat12/fat12.h"
#include "dos/files/fat12/image_drive.h"
#include "dos/files/paths.h"
#include "sitecheck/site_check.h"

namespace sitecheck {
namespace {

using dos::detail::DriveAt;

// A drive as its map line gives it: the target and its options.
struct DriveTarget {
  std::string path;
  std::string options;  // " capacity=N", " format=KB" ...
  int formatKb = 0;
};

DriveTarget TargetOf(int drive) {
  std::string entry = DriveAt(drive)->MapEntry();  // "\"PATH\" [options]"
  DriveTarget t;
  std::size_t close = entry.find('"', 1);
  t.path = entry.substr(1, close - 1);
  t.options = entry.substr(close + 1);
  std::size_t f = t.options.find("format=");
  if (f != std::string::npos) t.formatKb = std::stoi(t.options.substr(f + 7));
  return t;
}

std::string Name(int drive) {
  return std::string("drive ") + static_cast<char>('A' + drive - 1) + ":";
}

// The bytes an empty diskette of a format offers: its data clusters.
std::int64_t FormatCapacity(int kb) {
  const dos::fat12::Format* f = dos::fat12::FindFormat(kb);
  if (f == nullptr) return -1;
  int rootSectors = f->rootEntries * 32 / 512;
  int data = f->totalSectors - 1 - 2 * f->sectorsPerFat - rootSectors;
  return static_cast<std::int64_t>(data / f->sectorsPerCluster) * f->sectorsPerCluster * 512;
}

void CheckDirectoryDrive(Report& r, int drive, const DriveTarget& t) {
  std::string what = Name(drive) + " " + t.path;
  if (!Exists(t.path)) {
    r.Bad(what + ": does not exist (the programs find no diskette there, 152)",
          "make it: mkdir -p '" + t.path + "', or correct the line in the drive map");
  } else if (!IsDirectory(t.path)) {
    r.Bad(what + ": is no directory", "correct the line in the drive map");
  } else if (!Can(t.path, "rx")) {
    r.Bad(what + ": a directory, but not readable for " + User(), GrantAdvice(t.path));
  } else {
    // The programs write on a drive only where ZORVA.INI says (the program
    // directory, the diskette drives), which the program checks look at: a
    // shared site's C: and library drive are not the operators' to write.
    r.Ok(what + ": a directory" + (t.options.empty() ? "" : " with" + t.options) +
         (Can(t.path, "w") ? ", readable and writable for " + User()
                           : ", readable for " + User() + ", not writable"));
  }
}

// The layer takes an image without its owner's write bit for a
// write-protected diskette, whoever runs it.
bool OwnerMayWrite(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) != 0;
}

bool IsDeviceTarget(const DriveTarget& t) { return t.options.rfind(" device", 0) == 0; }

// A real diskette drive, taken as the programs take it (the drive's own
// mount, looking only: read-only, and a blank diskette that format= would
// format is formatted in memory alone); a missing diskette or an unplugged
// drive is no fault of the site.
void CheckDeviceDrive(Report& r, int drive, const DriveTarget& t) {
  std::string what = Name(drive) + " " + t.path;
  if (!Exists(t.path)) return r.Ok(what + ": no such device now (the drive is not plugged in)");
  if (!Can(t.path, "rw"))
    return r.Bad(what + ": a diskette drive that " + User() + " may not read and write (" +
                     OwnerAndMode(t.path) + ")",
                 "give the operators' group access with a udev rule (zorva(7), REAL DISKETTE "
                 "DRIVES)");
  dos::ClearHostCause();
  int rc = DriveAt(drive)->CheckMedium();
  const dos::HostCause* c = dos::LastHostCause();
  const auto* image = dynamic_cast<const dos::detail::ImageDrive*>(DriveAt(drive));
  const dos::fat12::DeviceMedium* medium = image != nullptr ? image->Device() : nullptr;
  std::string cause = c != nullptr ? ": " + dos::HostCauseText(*c) : std::string();
  if (rc == dos::kDeviceNotReady) {
    r.Ok(what + ": a diskette drive, with no diskette in it now");
  } else if (rc != 0 && c != nullptr && c->operation.rfind("open", 0) == 0) {
    r.Bad(what + ": a diskette drive the programs refuse (DOS error " + std::to_string(rc) + ")" +
              cause,
          "see the device line in dosdrives.conf(5)");
  } else if (rc != 0) {
    r.Bad(what + ": the programs refuse the diskette in the drive (DOS error " +
              std::to_string(rc) + ")" + cause,
          t.formatKb > 0
              ? "put in a FAT diskette or a blank one of " + std::to_string(t.formatKb) + " KB"
              : "put in a FAT diskette, or add format=KB to the line to format a "
                "blank one");
  } else if (medium == nullptr || medium->ReadOnly()) {
    r.Bad(what + ": the diskette in the drive is write-protected (150)",
          "close its write-protect tab, or put in another one");
  } else {
    r.Ok(what + ": a diskette drive, readable and writable for " + User() + ", with a " +
         (medium->FormatSeen() ? "blank " : "") + "diskette of " + std::to_string(medium->Bytes()) +
         " bytes in it" +
         (medium->FormatSeen() ? ", which the programs format to " + std::to_string(t.formatKb) +
                                     " KB at their first look"
                               : ""));
  }
}

// An image is looked at only when it is there: one that format= makes is
// made at a program's first look, never by the check.
void CheckImageDrive(Report& r, int drive, const DriveTarget& t) {
  std::string what = Name(drive) + " " + t.path;
  if (!Exists(t.path)) {
    std::string dir = t.path.substr(0, t.path.find_last_of('/'));
    if (Can(dir, "wx")) {
      r.Ok(what + ": not there yet; the programs format a " + std::to_string(t.formatKb) +
           " KB diskette there at their first look");
    } else {
      r.Bad(what + ": not there, and " + dir + " is not writable for " + User() +
                ", so no diskette can be made there",
            GrantAdvice(dir));
    }
    return;
  }
  if (IsDirectory(t.path)) {
    r.Bad(what + ": a directory where format= asks for a diskette image (a bad diskette, 162)",
          "drop format= from the line, or name an image file");
    return;
  }
  dos::ClearHostCause();
  int rc = DriveAt(drive)->CheckMedium();
  if (rc != 0) {
    const dos::HostCause* c = dos::LastHostCause();
    r.Bad(what + ": no sound diskette (DOS error " + std::to_string(rc) + ")" +
              (c != nullptr ? ": " + dos::HostCauseText(*c) : std::string()),
          "put a sound one in its place (swap-diskette " + std::string(1, 'A' + drive - 1) +
              " in the site), or take it out of the map");
  } else if (!Can(t.path, "rw") || !OwnerMayWrite(t.path)) {
    r.Bad(what + ": a diskette image, but not writable for " + User() +
              " (a write-protected diskette, 150)",
          OwnerMayWrite(t.path) ? GrantAdvice(t.path) : "chmod u+w '" + t.path + "'");
  } else {
    r.Ok(what + ": a diskette image of " + std::to_string(DriveAt(drive)->Capacity()) +
         " bytes for files, readable and writable for " + User());
  }
}

bool IsImageTarget(const DriveTarget& t) {
  struct stat st {};
  return t.formatKb > 0 || t.options.find(" device") != std::string::npos ||
         (stat(t.path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode));
}

}  // namespace

void CheckDrives(Report& r) {
  for (int drive = 1; drive <= 26; ++drive) {
    if (DriveAt(drive) == nullptr) continue;
    DriveTarget t = TargetOf(drive);
    if (IsDeviceTarget(t)) {
      CheckDeviceDrive(r, drive, t);
    } else if (IsImageTarget(t)) {
      CheckImageDrive(r, drive, t);
    } else {
      CheckDirectoryDrive(r, drive, t);
    }
  }
}

std::int64_t DisketteCapacity(int drive) {
  if (DriveAt(drive) == nullptr) return -1;
  DriveTarget t = TargetOf(drive);
  // Looking only: a blank diskette is taken as format= would make it.
  if (IsDeviceTarget(t)) {
    if (DriveAt(drive)->CheckMedium() == 0) return DriveAt(drive)->Capacity();
    return t.formatKb > 0 ? FormatCapacity(t.formatKb) : -1;
  }
  if (IsImageTarget(t)) {
    if (!Exists(t.path)) return FormatCapacity(t.formatKb);
    return DriveAt(drive)->CheckMedium() == 0 ? DriveAt(drive)->Capacity() : -1;
  }
  // A directory is a diskette only with capacity=.
  if (t.options.find("capacity=") == std::string::npos || !IsDirectory(t.path)) return -1;
  return DriveAt(drive)->Capacity();
}

}  // namespace sitecheck
