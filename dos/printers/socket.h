// Inside the printers: the kind "socket", a network printer or print server
// reached over TCP without a spooler (AppSocket, usually port 9100).
//
//   LPTn  socket HOST:PORT  [timeout=S]
//
// HOST is a name, an IPv4 address or an IPv6 address in brackets
// ([2001:db8::7]:9100). Each job is one connection, opened at the job's first
// byte and closed at its end, with the rules of every printer (printer.h):
// a connection that is refused, a host that is not found or does not answer,
// and a printer that takes nothing for the timeout are not ready (152); a
// connection the printer resets or closes in mid-job is a write fault (160).
// A job given up (a failure, Ctrl-Break) ends with a reset, never with a
// close after which the kernel would go on sending it.
#pragma once

#include <string>

namespace dos::detail {

// Splits "HOST:PORT"; false with why when it is none.
[[nodiscard]] bool ParseSocketTarget(const std::string& target, std::string& host,
                                     std::string& port, std::string& why);

// Connects to target within timeoutMs, the name look-up and every address
// tried together. The connected socket (non-blocking, close-on-exec), or -1
// with err (errno: ETIMEDOUT when the name service or the printer did not
// answer in time, EINTR on Ctrl-Break) and why. Every wait looks for a
// Ctrl-Break at least every 100 ms.
[[nodiscard]] int ConnectPrinter(const std::string& target, int timeoutMs, int& err,
                                 std::string& why);

// The end of a job's connection: our side closed for writing, then until
// the printer has every byte (and has ended its side too, or, with every
// byte taken, for the timeout); what the printer sends back is read and
// dropped. A printer that ends its sending side but goes on reading is no
// error. 0, or errno: ETIMEDOUT when it took nothing more for timeoutMs,
// ECONNRESET when it reset the connection, EINTR on Ctrl-Break. Does not
// close fd.
[[nodiscard]] int EndConnection(int fd, int timeoutMs);

// Closes a connection whose job is given up with a reset, so that nothing
// more of the job reaches the printer and the printer drops it.
void AbortConnection(int fd);

}  // namespace dos::detail
