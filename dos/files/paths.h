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

}  // namespace dos::detail
