// The host side of the last failure.

#include "dos/base/host_cause.h"

#include <cstring>
#include <optional>
#include <utility>

namespace dos {
namespace {

std::optional<HostCause> last;

}  // namespace

void NoteHostCause(HostCause cause) { last = std::move(cause); }

void NoteHostError(std::string_view operation, std::string_view dosPath, std::string_view hostPath,
                   int err) {
  NoteHostCause({std::string(operation), std::string(dosPath), std::string(hostPath),
                 std::strerror(err)});
}

const HostCause* LastHostCause() { return last ? &*last : nullptr; }

void ClearHostCause() { last.reset(); }

std::string HostCauseText(const HostCause& c) {
  std::string text = c.operation;
  if (!c.dosPath.empty()) text += " " + c.dosPath;
  if (!c.hostPath.empty()) text += ": " + c.hostPath;
  if (!c.reason.empty()) text += ": " + c.reason;
  return text;
}

}  // namespace dos
