// dos::Text<N> - the length-prefixed text of the DOS programs.
//
// A Text<N> holds at most N (1..255) CP437 bytes inline, with its length in
// front, exactly as a string variable of declared capacity did. Assigning a
// longer value keeps its leading N characters, so every bounded text of the
// system truncates where it always did, by construction. Nothing here touches
// the heap.
//
// Positions are 1-based, as the programs count them.
//
// Source code is UTF-8, the programs' texts are CP437: write a literal with
// umlauts or box characters as "drücken"_cp, which converts it at compile
// time (a character without a CP437 code stops the build).
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "dos/cp437.h"

namespace dos {

template <std::size_t N>
class Text {
  static_assert(N >= 1 && N <= 255, "a text holds 1 to 255 characters");

 public:
  static constexpr std::size_t kCapacity = N;

  constexpr Text() = default;
  constexpr Text(std::string_view s) { Assign(s); }               // NOLINT: implicit on purpose
  constexpr Text(const char* s) { Assign(std::string_view(s)); }  // NOLINT
  Text(const std::string& s) { Assign(std::string_view(s)); }     // NOLINT
  template <std::size_t M>
  constexpr Text(const Text<M>& other) {  // NOLINT
    Assign(other.view());
  }

  constexpr Text& operator=(std::string_view s) {
    Assign(s);
    return *this;
  }
  constexpr Text& operator=(const char* s) {
    Assign(std::string_view(s));
    return *this;
  }
  Text& operator=(const std::string& s) {
    Assign(std::string_view(s));
    return *this;
  }
  template <std::size_t M>
  constexpr Text& operator=(const Text<M>& other) {
    Assign(other.view());
    return *this;
  }
  constexpr Text(const Text&) = default;
  constexpr Text& operator=(const Text&) = default;

  constexpr void Assign(std::string_view s) {
    // s may alias our own bytes (t = t.Sub(...)): copy through a temporary.
    char tmp[N];
    std::size_t n = std::min(s.size(), N);
    for (std::size_t i = 0; i < n; ++i) tmp[i] = s[i];
    for (std::size_t i = 0; i < n; ++i) data_[i] = tmp[i];
    len_ = static_cast<std::uint8_t>(n);
  }

  // Appends what fits; the rest is cut off.
  constexpr Text& operator+=(std::string_view s) {
    std::size_t n = std::min(s.size(), N - len_);
    for (std::size_t i = 0; i < n; ++i) data_[len_ + i] = s[i];
    len_ = static_cast<std::uint8_t>(len_ + n);
    return *this;
  }
  constexpr Text& operator+=(char c) { return *this += std::string_view(&c, 1); }
  template <std::size_t M>
  constexpr Text& operator+=(const Text<M>& t) {
    return *this += t.view();
  }

  constexpr std::size_t size() const { return len_; }
  constexpr int Length() const { return len_; }
  constexpr bool empty() const { return len_ == 0; }
  constexpr void Clear() { len_ = 0; }

  // 1-based access; like the original, no range check beyond the capacity.
  constexpr char& operator[](int pos) { return data_[pos - 1]; }
  constexpr char operator[](int pos) const { return data_[pos - 1]; }

  constexpr const char* data() const { return data_; }
  constexpr std::string_view view() const { return std::string_view(data_, len_); }
  constexpr operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(data_, len_); }

  // Characters first..first+count-1 (1-based), cut at the end of the text.
  constexpr Text Sub(int first, int count) const {
    Text r;
    if (first < 1) first = 1;
    if (count <= 0 || first > len_) return r;
    std::size_t from = static_cast<std::size_t>(first - 1);
    r.Assign(view().substr(from, static_cast<std::size_t>(count)));
    return r;
  }

  // Position (1-based) of the first occurrence of c, 0 when absent.
  constexpr int Pos(char c) const {
    for (int i = 0; i < len_; ++i)
      if (data_[i] == c) return i + 1;
    return 0;
  }

  friend constexpr bool operator==(const Text& a, std::string_view b) { return a.view() == b; }
  friend constexpr std::strong_ordering operator<=>(const Text& a, std::string_view b) {
    return a.view() <=> b;
  }
  template <std::size_t M>
  friend constexpr bool operator==(const Text& a, const Text<M>& b) {
    return a.view() == b.view();
  }

 private:
  std::uint8_t len_ = 0;
  char data_[N] = {};
};

// Concatenation gives a text of the widest capacity, 255 characters.
using String = Text<255>;

template <std::size_t N>
constexpr String operator+(const Text<N>& a, std::string_view b) {
  String r(a.view());
  r += b;
  return r;
}
template <std::size_t N>
constexpr String operator+(std::string_view a, const Text<N>& b) {
  String r(a);
  r += b.view();
  return r;
}
template <std::size_t N, std::size_t M>
constexpr String operator+(const Text<N>& a, const Text<M>& b) {
  String r(a.view());
  r += b.view();
  return r;
}
template <std::size_t N>
constexpr String operator+(const Text<N>& a, char c) {
  String r(a.view());
  r += c;
  return r;
}

// The text without its trailing blanks (code 32); leading and inner blanks stay.
template <std::size_t N>
constexpr Text<N> StripTrailingBlanks(const Text<N>& t) {
  std::string_view v = t.view();
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return Text<N>(v);
}

// UTF-8, decoded in one place: the continuation bytes a lead byte announces,
// or -1 for a byte that starts no character (a continuation byte, 0xC0,
// 0xC1, 0xF5 and above).
constexpr int Utf8Extra(unsigned char lead) {
  if (lead < 0x80) return 0;
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return -1;
}

// Decodes the character at s[i] and moves i past it. A malformed character
// (no lead byte, broken off or cut short, overlong, a surrogate or beyond
// U+10FFFF) gives false, with i past the lead byte and before the byte that
// broke it off.
constexpr bool DecodeUtf8(std::string_view s, std::size_t& i, char32_t& cp) {
  auto lead = static_cast<unsigned char>(s[i++]);
  int extra = Utf8Extra(lead);
  if (extra < 0) return false;
  cp = extra == 0 ? lead : lead & (extra == 1 ? 0x1F : extra == 2 ? 0x0F : 0x07);
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  return cp >= kMin[extra] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

// A UTF-8 literal converted to CP437 at compile time: "Gerätekürzel"_cp.
struct Cp437Literal {
  char bytes[256] = {};
  std::size_t size = 0;
  consteval Cp437Literal(const char* s) {  // NOLINT
    std::string_view v(s);
    std::size_t i = 0;
    while (i < v.size()) {
      char32_t cp = 0;
      if (!DecodeUtf8(v, i, cp)) throw "literal that is no UTF-8";
      int b = UnicodeToCp437(cp);
      if (b < 0) throw "character without a CP437 code";
      if (size >= 255) throw "literal longer than 255 characters";
      bytes[size++] = static_cast<char>(b);
    }
  }
};

// Converts between CP437 bytes and UTF-8 at the host edges.
std::string ToUtf8(std::string_view cp437);
void AppendUtf8(std::string& out, char32_t cp);  // one character, BMP only
// Characters without a CP437 code, and malformed ones, are dropped.
std::string FromUtf8(std::string_view utf8);

}  // namespace dos

template <dos::Cp437Literal L>
constexpr dos::String operator""_cp() {
  return dos::String(std::string_view(L.bytes, L.size));
}
