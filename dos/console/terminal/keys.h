// The keys of a terminal as PC keyboard codes.
//
// A terminal sends bytes: letters in UTF-8, cursor and function keys as escape
// sequences in several dialects (xterm in normal and application mode, the
// Linux console, rxvt). The decoder turns them into the codes a PC keyboard
// read gave: a character code, or 0 and then the scan code (left 75, right 77,
// up 72, down 80, Home 71, End 79, PgUp 73, PgDn 81, Ins 82, Del 83, F1-F10
// 59-68, F11 133, F12 134, Shift-Tab 15).
//
//  - Enter (CR or LF) gives 13, Backspace (127 or 8) gives 8, Tab 9; other
//    control codes pass as they are (Ctrl-Z 26, Ctrl-\ 28).
//  - Esc alone is only known once the input pauses: the caller calls Timeout()
//    when nothing came for about 25 ms while Pending() is true.
//  - A sequence the decoder does not know (modified keys, Alt combinations,
//    reports) is dropped whole, never delivered as stray letters.
//  - UTF-8 letters give their CP437 code; a character without one, and invalid
//    UTF-8, is dropped.
//
// Pure: no terminal, no time; the backend feeds it bytes.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace dos::detail {

class TerminalKeyDecoder {
 public:
  void Feed(unsigned char b);
  void Feed(std::string_view bytes) {
    for (char c : bytes) Feed(static_cast<unsigned char>(c));
  }
  // The input paused: a lone Esc is the Esc key, anything unfinished is dropped.
  void Timeout();
  // An escape sequence or UTF-8 character is unfinished.
  bool Pending() const { return !seq_.empty(); }

  bool HasCode() const { return !codes_.empty(); }
  int PopCode();
  // Drops the decoded codes and anything unfinished.
  void Clear();

 private:
  void Plain(unsigned char b);
  void Emit(int code) { codes_.push_back(code); }
  void Extended(int scan) {
    Emit(0);
    Emit(scan);
  }
  // Feeds b into the unfinished escape sequence; false when b does not belong
  // to it (the sequence is then dropped and b starts again).
  bool ContinueEscape(unsigned char b);
  void FinishCsi();
  void FinishSs3();
  void ContinueUtf8(unsigned char b);

  std::string seq_;  // the unfinished sequence, with its first byte
  std::size_t utf8Need_ = 0;
  std::deque<int> codes_;
};

}  // namespace dos::detail
