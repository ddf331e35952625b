// The host side of the last failure.

#include "dos/base/host_cause.h"

#include <cstring>
#include <optional>
#include <utility>

namespace dos {
namespace {

std::optional<HostCause> last;
unsigned long serial = 0;
std::vector<std::string> standing;

}  // namespace

// The count rises even when the same cause is noted again, and ClearHostCause leaves it alone, so
// a comparison before and after an operation holds across a clear.
void NoteHostCause(HostCause cause) {
  last = std::move(cause);
  ++serial;
}

void NoteHostError(std::string_view operation, std::string_view dosPath, std::string_view hostPath,
                   int err) {
  // The text of strerror is copied at once, since a later call may overwrite its buffer.
  NoteHostCause(
      {std::string(operation), std::string(dosPath), std::string(hostPath), std::strerror(err)});
}

// The pointer leads into last itself: the next cause noted changes what it shows, and
// ClearHostCause ends its use.
const HostCause* LastHostCause() { return last ? &*last : nullptr; }
unsigned long HostCauseSerial() { return serial; }
void NameHostCauseDosPath(std::string dosPath) {
  if (last && last->dosPath.empty()) last->dosPath = std::move(dosPath);
}

void ClearHostCause() { last.reset(); }

// An empty part goes together with its separator: "open" with only a reason "x" gives "open: x".
std::string HostCauseText(const HostCause& c) {
  std::string text = c.operation;
  if (!c.dosPath.empty()) text += " " + c.dosPath;
  if (!c.hostPath.empty()) text += ": " + c.hostPath;
  if (!c.reason.empty()) text += ": " + c.reason;
  return text;
}

void NoteStandingCause(std::string line) { standing.push_back(std::move(line)); }
const std::vector<std::string>& StandingCauses() { return standing; }
void ClearStandingCauses() { standing.clear(); }

std::vector<std::string> HostCauseLines() {
  std::vector<std::string> lines;
  if (last) lines.push_back(HostCauseText(*last));
  lines.insert(lines.end(), standing.begin(), standing.end());
  return lines;
}

}  // namespace dos
