// The drive map: which host directory is which DOS drive, and where the
// printers go.
//
// A text file named by DOSDRIVES; when unset, dosdrives.conf in the current
// directory or the nearest parent that has one; when none exists, drive C: is
// the current directory. One entry a line, "#" starts a comment:
//
//   C:    /srv/zorva/c
//   A:    /media/floppy35     capacity=1457664
//   B:    diskettes/b.img     format=1200
//   LPT1  /dev/usb/lp0
//   LPT2  socket 192.168.1.50:9100 timeout=5
//   LOG   zorva.log
//
// A drive is a host directory (relative paths are taken from the map file's
// directory; a path with blanks is written in double quotes; files/host/host_drive.h);
// capacity=BYTES (decimal digits) limits its free bytes. A drive whose directory is absent is a
// drive without a diskette (not ready). A target that is a file, or any target with
// format=1440|1200|720|360, is a diskette image (files/fat12/image_drive.h). A printer is a file
// (appended to), a directory (one new file per job), a device node,
// "|command" (started per open, split at blanks, no shell, the bytes on its
// standard input), "pdf DIR ..." (printers/pdf.h) or "socket HOST:PORT" (a
// network printer, one TCP connection per job: printers/socket.h); timeout=SECONDS (default 1, at
// least 0.01, to the millisecond, "2" or "0.05") is how long a failing open or write waits before
// it reports the device error (see printers/printer.h). LOG names the host log (see base/log.h),
// taken from the map file's directory as well.
//
// The start directory must lie on a mapped drive; it becomes the current drive
// and directory. Children get DOSDRIVES as an absolute path; without a map file
// they get a generated one that names the same C:, so that a child started in
// a subdirectory still sees the parent's drive.
#pragma once

#include <string>

namespace dos {

// Reads the drive map as described above and makes the start directory (the
// host's current directory) current. On failure prints a message naming the
// file and line to standard error and ends the process with exit code 1.
void InitDrives();

// For tests and tools: loads a drive map file and makes startHostDir current.
// Returns false with a message in *error when the map is bad or the directory
// lies on no mapped drive.
[[nodiscard]] bool LoadDriveMap(const std::string& mapFile, const std::string& startHostDir,
                                std::string* error);

// For the site check: reads a drive map as the programs would, and enters
// no start directory (every drive at its root, C: current). Nothing on a
// drive is looked at.
[[nodiscard]] bool ReadDriveMap(const std::string& mapFile, std::string* error);

// The host path of a DOS path ("" when it lies on no mapped drive), for tools.
std::string HostPath(const std::string& dosPath);

}  // namespace dos
