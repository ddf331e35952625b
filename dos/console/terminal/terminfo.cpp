/*
 * Looks up terminal capabilities through ncurses' low-level calls and turns them into bytes ready
 * to send. Load comes first, since the lookups and tputs work on the entry it makes current. Str
 * returns a capability as stored; Out fills in its parameters and runs it through tputs, whose
 * bytes Collect gathers through the shared sink pointer.
 */
#include "dos/console/terminal/terminfo.h"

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

// tputs hands its bytes to a function of one int; they are collected here.
std::string* sink = nullptr;
int Collect(int c) {
  sink->push_back(static_cast<char>(c));
  return c;
}

std::string Padded(const char* s) {
  std::string out;
  if (s == nullptr || *s == 0) return out;
  sink = &out;
  tputs(s, 1, Collect);
  sink = nullptr;
  return out;
}

}  // namespace

bool Load(int fd, std::string* error, const char* term) {
  int err = 0;
  TERMINAL* before = cur_term;
  if (setupterm(term, fd, &err) == OK) {
    // The former entry is freed only once a different one is current, so the entry in use stays
    // alive.
    if (before != nullptr && before != cur_term) del_curterm(before);  // loaded again
    return true;
  }
  if (term == nullptr) term = std::getenv("TERM");
  *error = std::string("no terminfo entry for the terminal type \"") + (term ? term : "") + "\"";
  return false;
}

std::string Str(const char* name) {
  const char* s = Raw(name);
  return s ? std::string(s) : std::string();
}

int Num(const char* name) {
  int n = tigetnum(const_cast<char*>(name));
  // tigetnum gives -2 for a name that is no numeric capability and -1 for an absent one; both
  // become -1.
  return n < 0 ? -1 : n;
}

bool Flag(const char* name) { return tigetflag(const_cast<char*>(name)) > 0; }

std::string Out(const std::string& cap) { return Padded(cap.c_str()); }

std::string Out(const std::string& cap, int p1) {
  if (cap.empty()) return {};
  return Padded(tiparm(cap.c_str(), p1));
}

std::string Out(const std::string& cap, int p1, int p2) {
  if (cap.empty()) return {};
  return Padded(tiparm(cap.c_str(), p1, p2));
}

}  // namespace dos::detail::terminfo
