// The host side of a failure: what the layer asked of the host, and why the
// host refused.
//
// The DOS side of a failure is the code and the screen the program shows, as
// the original had them. The administrator needs the host's words: the code
// that meets the failure notes it here (the operation, the DOS path, the
// host path, and strerror or the medium's own fault, such as "1000000 bytes
// is no diskette size"). The last one noted is kept until the next; the
// program's end prints it on standard error and logs it when the program
// ends with a run-time error, a stop of its own or a device error.
//
// A standing cause is what holds for the whole run and explains any failure
// in it ("no drive map found ..."): printed after the last cause.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dos {

struct HostCause {
  std::string operation;  // "create", "open", "chdir", "write LPT1" ...
  std::string dosPath;    // as the program named it ("" for none), UTF-8
  std::string hostPath;   // the host file or command ("" for none)
  std::string reason;     // strerror(errno), or the medium's own fault
};

// Keeps cause as the last failure's.
void NoteHostCause(HostCause cause);
// The same with strerror(err) as the reason; a link that was not followed
// (ELOOP) is named as the link it is ("a dangling symbolic link to X").
void NoteHostError(std::string_view operation, std::string_view dosPath, std::string_view hostPath,
                   int err);
// The last cause noted, or nullptr.
const HostCause* LastHostCause();
// How many causes have been noted: the file services compare it before and
// after an operation, and give a cause that a drive noted without knowing the
// DOS path the path the program named.
unsigned long HostCauseSerial();
void NameHostCauseDosPath(std::string dosPath);
void ClearHostCause();

// "create C:\ZORVA\ZORVA.KUN: /srv/zorva/c/ZORVA/ZORVA.KUN: Permission denied"
std::string HostCauseText(const HostCause& cause);

// A line that holds for the whole run (host text, UTF-8).
void NoteStandingCause(std::string line);
const std::vector<std::string>& StandingCauses();
void ClearStandingCauses();

// The lines a failure's end gives: the last cause, then the standing ones.
std::vector<std::string> HostCauseLines();

}  // namespace dos
