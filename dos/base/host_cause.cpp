// The host side of the last failure.

#include "dos/base/host_cause.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <utility>

namespace dos {
namespace {

// Keeps the last host failure, a count of the failures noted and the run's standing lines, and
// turns them into text. NoteHostError words an errno and passes it to NoteHostCause, which
// replaces the failure before it and raises the count. Clearing the failure leaves the count and
// the standing lines as they are.
std::optional<HostCause> last;
unsigned long serial = 0;
std::vector<std::string> standing;

// ELOOP is what the host says for any link it was told not to follow: say
// what the link is instead.
std::string Reason(std::string_view hostPath, int err) {
  if (err != ELOOP || hostPath.empty()) return std::strerror(err);
  std::string path(hostPath);
  struct stat st {};
  // ELOOP can also come from links in the directories above; then lstat fails or finds no link
  // here, and the plain error text stands.
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::strerror(err);
  char buf[4096];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf);
  // readlink adds no terminator, hence the length; if it fails, only the target goes unnamed.
  std::string to = n > 0 ? " to " + std::string(buf, static_cast<std::size_t>(n)) : "";
  // stat follows the link, so success means the target is there.
  if (stat(path.c_str(), &st) == 0) return "a symbolic link" + to + ", which is not followed";
  if (errno == ENOENT) return "a dangling symbolic link" + to;
  return "a symbolic link" + to + ": " + std::strerror(errno);
}

}  // namespace

void NoteHostCause(HostCause cause) {
  last = std::move(cause);
  ++serial;
}

void NoteHostError(std::string_view operation, std::string_view dosPath, std::string_view hostPath,
                   int err) {
  NoteHostCause(
      {std::string(operation), std::string(dosPath), std::string(hostPath), Reason(hostPath, err)});
}

// The pointer is into the stored cause: a later note changes what it shows, and ClearHostCause
// ends it.
const HostCause* LastHostCause() { return last ? &*last : nullptr; }
unsigned long HostCauseSerial() { return serial; }
void NameHostCauseDosPath(std::string dosPath) {
  // Fills a gap only: a path already noted stays, and the count does not move.
  if (last && last->dosPath.empty()) last->dosPath = std::move(dosPath);
}

void ClearHostCause() { last.reset(); }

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
