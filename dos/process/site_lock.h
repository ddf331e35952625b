// Inside the layer: one run at a time per site.
//
// A site is the directory of its drive map; its locks are the files site,
// LPT1 and LPT2 in its folder lock/ (made when missing, sticky, as the umask
// lets it be), each held with flock(2) for the whole run, so that the kernel
// lets go of them when the holder and every process it handed them to are
// gone (kill -9 included). Without a drive map there is no site and no lock.
// Locks are taken in one order (site, LPT1, LPT2), never one while waiting
// for an earlier, so two waiting runs cannot hold each other up.
//
// The holder writes who it is into each lock file it took ("account=anna
// host=ws1 pid=4711 program=ZORVA.EXE since=2027-01-02T03:04:05") and
// empties it again at its normal end. A second start is refused with one
// line on standard error naming that holder (exit code kInUseExitCode); with
// ZORVA_LOCK_WAIT=1 in its environment it says on standard error that it
// waits, and waits. A lock that cannot be made or held (a lock file of no
// regular kind, one the account may not open, a file system without locks)
// stops the start with exit code 1, as a bad drive map does. Only a lock
// that is not there and that this account may not make (lock/ or its file,
// in a site it may not write) is gone without, as before there were locks:
// an installation for several accounts makes lock/ theirs.
//
// A program start hands the locks held to the child: their descriptors stay
// open across its exec, and DOS_SITE_LOCKS ("site:5 LPT1:6") names them. A
// child takes a named descriptor as its own lock only when it is the lock
// file of its site (same device and inode) and holds the lock (flock on it
// succeeds at once, which it does for the holder's own open file), so that a
// descriptor of another open of the file, or of another file, gets nothing.
// Other children (printer commands, renderers) get no lock.
#pragma once

#include <string>
#include <vector>

namespace dos::detail {

constexpr int kInUseExitCode = 75;  // EX_TEMPFAIL: the site is busy, try again later

// Takes the locks asked for (kHoldSite, kHoldLpt1, kHoldLpt2 of
// command_line.h), of the site whose drive map a program started
// in the current directory reads. 0 when they are held (or there is no
// site), otherwise the exit code, with the line said on standard error.
int TakeSiteLocks(unsigned which);

// The locks held (taken or handed down), for a program start: the
// environment entry naming them ("" when none) and their descriptors. A
// child started on a drive map made for it (generatedMap: this program has
// none) is told that there is no site ("DOS_SITE_LOCKS=none"), so that it
// takes no lock beside that map in the temporary directory.
std::string LocksForChildEntry(bool generatedMap = false);
const std::vector<int>& LockDescriptors();

// In a child after fork: the lock descriptors stay open across exec.
// Async-signal-safe.
void KeepLocksAcrossExec();

// Lets go of every lock (for tests; a program's end lets go by itself).
void ReleaseSiteLocks();

}  // namespace dos::detail
