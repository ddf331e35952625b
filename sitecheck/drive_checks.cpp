// The drives of the map: each host directory, diskette image or diskette
// drive there, of the right kind and size, and usable by the account checked.

#include <sys/stat.h>

#include <string>

#include "dos/errors.h"
#include "dos/site_tools.h"
#include "sitecheck/site_check.h"

namespace sitecheck {
namespace {

using dos::site::DriveKind;
using DriveTarget = dos::site::DriveLine;

std::string Name(int drive) {
  return std::string("drive ") + static_cast<char>('A' + drive - 1) + ":";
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

bool IsDeviceTarget(const DriveTarget& t) { return t.kind == DriveKind::kDevice; }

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
  dos::site::ForgetCause();
  int rc = dos::site::LookAtDrive(drive);
  std::optional<dos::site::Cause> c = dos::site::LastCause();
  std::optional<dos::site::DeviceDiskette> medium = dos::site::DeviceDisketteIn(drive);
  std::string cause = c ? ": " + c->text : std::string();
  if (rc == dos::kDeviceNotReady) {
    r.Ok(what + ": a diskette drive, with no diskette in it now");
  } else if (rc != 0 && c && c->operation.rfind("open", 0) == 0) {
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
  } else if (!medium || medium->readOnly) {
    r.Bad(what + ": the diskette in the drive is write-protected (150)",
          "close its write-protect tab, or put in another one");
  } else {
    r.Ok(what + ": a diskette drive, readable and writable for " + User() + ", with a " +
         (medium->formatSeen ? "blank " : "") + "diskette of " + std::to_string(medium->bytes) +
         " bytes in it" +
         (medium->formatSeen ? ", which the programs format to " + std::to_string(t.formatKb) +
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
  dos::site::ForgetCause();
  int rc = dos::site::LookAtDrive(drive);
  if (rc != 0) {
    std::optional<dos::site::Cause> c = dos::site::LastCause();
    r.Bad(what + ": no sound diskette (DOS error " + std::to_string(rc) + ")" +
              (c ? ": " + c->text : std::string()),
          "put a sound one in its place (swap-diskette " + std::string(1, 'A' + drive - 1) +
              " in the site), or take it out of the map");
  } else if (!Can(t.path, "rw") || !OwnerMayWrite(t.path)) {
    r.Bad(what + ": a diskette image, but not writable for " + User() +
              " (a write-protected diskette, 150)",
          OwnerMayWrite(t.path) ? GrantAdvice(t.path) : "chmod u+w '" + t.path + "'");
  } else {
    r.Ok(what + ": a diskette image of " + std::to_string(dos::site::DriveCapacity(drive)) +
         " bytes for files, readable and writable for " + User());
  }
}

bool IsImageTarget(const DriveTarget& t) { return t.kind == DriveKind::kImage; }

}  // namespace

void CheckDrives(Report& r) {
  for (int drive = 1; drive <= 26; ++drive) {
    std::optional<DriveTarget> line = dos::site::DriveLineOf(drive);
    if (!line) continue;
    const DriveTarget& t = *line;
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
  std::optional<DriveTarget> line = dos::site::DriveLineOf(drive);
  if (!line) return -1;
  const DriveTarget& t = *line;
  // Looking only: a blank diskette is taken as format= would make it.
  if (IsDeviceTarget(t)) {
    if (dos::site::LookAtDrive(drive) == 0) return dos::site::DriveCapacity(drive);
    return t.formatKb > 0 ? dos::site::EmptyDisketteBytes(t.formatKb) : -1;
  }
  if (IsImageTarget(t)) {
    if (!Exists(t.path)) return dos::site::EmptyDisketteBytes(t.formatKb);
    return dos::site::LookAtDrive(drive) == 0 ? dos::site::DriveCapacity(drive) : -1;
  }
  // A directory is a diskette only with capacity=.
  if (t.options.find("capacity=") == std::string::npos || !IsDirectory(t.path)) return -1;
  return dos::site::DriveCapacity(drive);
}

}  // namespace sitecheck
