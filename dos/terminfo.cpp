/*
 * Turns terminfo lookups into plain C++ values: a missing capability, or one asked for under the
 * wrong type, comes back as an empty string, -1 or false. Load has to succeed first, because the
 * other functions query the entry that setupterm made current.
 */
#include "dos/terminfo.h"

#include <curses.h>
#include <term.h>

#include <cstdlib>

namespace dos::detail::terminfo {
namespace {

// tigetstr gives (char*)-1 for a name that is no string capability.
const char* Raw(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return nullptr;
  return s;
}

}  // namespace

bool Load(int fd, std::string* error) {
  int err = 0;
  // Given a place for the error code, setupterm returns ERR instead of printing a message and
  // ending the program.
  if (setupterm(nullptr, fd, &err) == OK) return true;
  const char* term = std::getenv("TERM");
  *error = std::string("no terminfo entry for the terminal type \"") + (term ? term : "") + "\"";
  return false;
}

std::string Str(const char* name) {
  const char* s = Raw(name);
  return s ? std::string(s) : std::string();
}

std::string Param(const char* name, int p1, int p2) {
  const char* s = Raw(name);
  if (s == nullptr) return {};
  const char* r = tiparm(s, p1, p2);
  return r ? std::string(r) : std::string();
}

int Num(const char* name) {
  int n = tigetnum(const_cast<char*>(name));
  return n < 0 ? -1 : n;
}

bool Flag(const char* name) {
  return tigetflag(const_cast<char*>(name)) > 0;
}

}  // namespace dos::detail::terminfo
