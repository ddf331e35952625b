#include "dos/console/terminal/keys.h"

#include "dos/cp437.h"
#include "dos/text.h"

namespace dos::detail {
namespace {

constexpr unsigned char kEsc = 0x1B;
// Longer than any key sequence; a longer one is a report or garbage.
constexpr std::size_t kMaxSequence = 16;

bool IsFinal(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
bool IsParameter(unsigned char b) { return b >= 0x20 && b <= 0x3F; }

// Scan code of a cursor key by its final letter, 0 when none.
int CursorScan(unsigned char final) {
  switch (final) {
    case 'A':
      return 72;
    case 'B':
      return 80;
    case 'C':
      return 77;
    case 'D':
      return 75;
    case 'H':
      return 71;
    case 'F':
      return 79;
    default:
      return 0;
  }
}

// Scan code of ESC [ n ~, 0 when unknown.
int TildeScan(int n) {
  switch (n) {
    case 1:
    case 7:
      return 71;  // Home
    case 2:
      return 82;  // Insert
    case 3:
      return 83;  // Delete
    case 4:
    case 8:
      return 79;  // End
    case 5:
      return 73;  // PgUp
    case 6:
      return 81;  // PgDn
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return 59 + (n - 11);  // F1-F5
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return 64 + (n - 17);  // F6-F10
    case 23:
      return 133;  // F11
    case 24:
      return 134;  // F12
    default:
      return 0;
  }
}

}  // namespace

int TerminalKeyDecoder::PopCode() {
  int c = codes_.front();
  codes_.pop_front();
  return c;
}

void TerminalKeyDecoder::Clear() {
  codes_.clear();
  seq_.clear();
}

void TerminalKeyDecoder::Timeout() {
  if (seq_.size() == 1 && static_cast<unsigned char>(seq_[0]) == kEsc) Emit(27);
  seq_.clear();
}

void TerminalKeyDecoder::Feed(unsigned char b) {
  if (seq_.empty()) {
    Plain(b);
  } else if (static_cast<unsigned char>(seq_[0]) == kEsc) {
    if (!ContinueEscape(b)) {
      seq_.clear();
      Plain(b);
    }
  } else {
    ContinueUtf8(b);
  }
}

void TerminalKeyDecoder::Plain(unsigned char b) {
  if (b == kEsc) {
    seq_.assign(1, static_cast<char>(b));
  } else if (b == 127 || b == 8) {
    Emit(8);
  } else if (b == 10 || b == 13) {
    Emit(13);
  } else if (b < 0x80) {
    Emit(b);
  } else if (Utf8Extra(b) > 0) {
    utf8Need_ = static_cast<std::size_t>(Utf8Extra(b));
    seq_.assign(1, static_cast<char>(b));
  }
  // Anything else (a stray continuation byte, 0xC0, 0xC1, 0xF5..) is no UTF-8.
}

bool TerminalKeyDecoder::ContinueEscape(unsigned char b) {
  if (seq_.size() == 1) {
    if (b == '[' || b == 'O') {
      seq_ += static_cast<char>(b);
    } else if (b == kEsc) {
      Emit(27);  // Esc twice: the first one was the key
    } else {
      seq_.clear();  // Alt with a key: the DOS programs know no such key
    }
    return true;
  }
  bool csi = seq_[1] == '[';
  if (csi && seq_ == "\x1b[" && b == '[') {  // Linux console F1-F5: ESC [ [ A..E
    seq_ += static_cast<char>(b);
    return true;
  }
  if (csi && seq_ == "\x1b[[") {
    if (!IsFinal(b)) return false;
    if (b >= 'A' && b <= 'E') Extended(59 + (b - 'A'));
    seq_.clear();
    return true;
  }
  if (IsParameter(b)) {
    // Too long for a key: keep swallowing up to the final byte, then drop it.
    if (seq_.size() < kMaxSequence) seq_ += static_cast<char>(b);
    else seq_[2] = '?';
    return true;
  }
  if (!IsFinal(b)) return false;
  seq_ += static_cast<char>(b);
  if (csi) FinishCsi();
  else FinishSs3();
  seq_.clear();
  return true;
}

void TerminalKeyDecoder::FinishCsi() {
  std::string_view params(seq_);
  params = params.substr(2, params.size() - 3);
  auto final = static_cast<unsigned char>(seq_.back());
  // Only plain keys: a modifier (";5"), a private marker or an intermediate
  // byte makes a sequence the programs have no code for.
  int n = 0;
  for (char c : params) {
    if (c < '0' || c > '9') return;
    n = n * 10 + (c - '0');
    if (n > 99) return;
  }
  if (final == '~') {
    if (int scan = TildeScan(n)) Extended(scan);
    return;
  }
  if (!params.empty() && n != 1) return;
  if (int scan = CursorScan(final)) {
    Extended(scan);
  } else if (final == 'Z' && params.empty()) {
    Extended(15);  // Shift-Tab
  }
}

void TerminalKeyDecoder::FinishSs3() {
  if (seq_.size() != 3) return;  // parameters: a modified key
  auto final = static_cast<unsigned char>(seq_[2]);
  if (int scan = CursorScan(final)) {
    Extended(scan);
  } else if (final >= 'P' && final <= 'S') {
    Extended(59 + (final - 'P'));  // F1-F4
  } else if (final == 'M') {
    Emit(13);  // keypad Enter in application mode
  }
}

void TerminalKeyDecoder::ContinueUtf8(unsigned char b) {
  if ((b & 0xC0) != 0x80) {  // the character broke off: drop it, b starts the next one
    seq_.clear();
    Plain(b);
    return;
  }
  seq_ += static_cast<char>(b);
  if (seq_.size() < utf8Need_ + 1) return;
  std::size_t at = 0;
  char32_t cp = 0;
  bool ok = DecodeUtf8(seq_, at, cp);
  seq_.clear();
  if (!ok) return;
  int code = UnicodeToCp437(cp);
  if (code >= 0x80) Emit(code);
}

}  // namespace dos::detail
