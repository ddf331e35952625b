// Inside the file services: the drive table and what a DOS path names.
//
// A DOS path (CP437) is an optional drive letter and colon, then components
// between "\" or "/"; a leading one starts at the drive root, else at the
// drive's current directory. "LPT1", "PRN" and "LPT2" (any case, optional
// colon, in any directory) name the printers. What the components name on
// the drive is the drive's own business (drive.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dos/files/drive.h"

namespace dos::detail {

// The drive table, filled from the drive map (files/drives.cpp). Drives 1..26
// (1 = A); nullptr for an unmapped one.
Drive* DriveAt(int number);
int& CurrentDriveNumber();
// The map file in use ("" when C: is the start directory without a map).
const std::string& MapFileInUse();
// The map file a program started in the current directory reads (DOSDRIVES,
// or the nearest dosdrives.conf), before it is read; "" for none, with the
// directories looked in in *searched.
std::string FindDriveMap(std::string* searched = nullptr);
// The same without DOSDRIVES: dosdrives.conf in the current directory or the
// nearest one above.
std::string FindDriveMapAbove(std::string* searched = nullptr);
// The directory of a map file, as its relative entries are taken from.
std::string DriveMapDir(const std::string& mapFile);
// Warns (host_log.h) when the map in use is not UTF-8 outside its notes.
void WarnIfMapNotUtf8();
// A child program ran: every drive forgets what it knew of its medium.
void OutsideChangeOnEveryDrive();
// The program waits for the operator or starts a child: every drive lets go
// of a device it holds, so that the diskette can be changed or the child
// can take the drive.
void LetGoOnEveryDrive();

// What a DOS path names: a printer, or a path on a mapped drive.
struct Target {
  int drive = 0;    // 1 = A
  int printer = 0;  // 1 or 2 when the last component names LPT1 / LPT2
  Drive* on = nullptr;
  DosPath path;  // views into the given text
};

// Splits a DOS path. devices: a last component that names a printer is the
// printer. 0, or 3 for an empty or too long path, a bad drive letter or an
// unmapped drive, or what the drive's medium check says.
[[nodiscard]] int ParseDosPath(std::string_view dosPath, bool devices, Target& t);

// A failed open, create or chdir (code rc) that no drive explained since
// causesBefore (HostCauseSerial): a name that is not there is the host's
// ENOENT at the host path it was looked for at, and one that is there and
// counts as absent is named a directory, no directory, or the link it is.
void NoteUnexplained(unsigned long causesBefore, int rc, const char* operation,
                     std::string_view dosPath);

}  // namespace dos::detail
