// Inside the printers: the job files of a printer directory, LPTn-0001.PRN,
// LPTn-0002.PRN and so on.
//
// A new job takes the number one above the highest in the directory (written
// with at least four digits). A name's number is read with a bounded parse:
// the digits after "LPTn-", up to the name's end or a dot (LPTn-0007.pdf
// counts); a number past the largest job number counts as the largest. Once
// the largest is taken, the next job takes the lowest free number.
#pragma once

#include <cstdint>
#include <string>

namespace dos::detail {

constexpr std::int64_t kLargestJob = 999999999;

// The job number a directory entry's name holds for printer `number`: 1 to
// kLargestJob, or 0 for a name of no job.
std::int64_t JobNumber(const std::string& name, int number);

// Makes the next job file of printer `number` in dir (never one that is
// there), as writable as the umask lets it be, like every file the programs
// make, so that the operators of a site share the printer's directory. Its descriptor with path
// set, or -1 with err: errno, or EEXIST when every number is taken.
[[nodiscard]] int CreateJobFile(const std::string& dir, int number, std::string& path, int& err);

}  // namespace dos::detail
