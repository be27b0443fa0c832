// The counted string: a length byte and at most Cap bytes of Shift-JIS text.
//
// Every text of the system is one, each field with its own fixed capacity. Storing a longer text
// cuts it to the capacity (which may split a double-byte character); this is the one place where
// the byte limits are enforced, so the rest of the code can pass std::string_view around freely.
// Positions in the system's algorithms count from 1; the accessors here count from 0.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qiv {

// The first n bytes of `from` (n at most from.size()) to `to`.
// GCC 12 inlines a std::string temporary into this copy and, not knowing that a text longer than
// its 16-byte in-object buffer lives on the heap, reports reading past that buffer
// (-Warray-bounds, -Wstringop-overread): a false positive, since the loop reads only the view's
// own bytes, which the sanitizer build checks.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
constexpr void CopyTextBytes(char* to, std::string_view from, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

template <std::size_t Cap>
class CountedStr {
  static_assert(Cap >= 1 && Cap <= 255, "a counted string holds at most 255 bytes");

 public:
  static constexpr std::size_t kCapacity = Cap;

  constexpr CountedStr() = default;
  constexpr CountedStr(std::string_view s) { Assign(s); }  // NOLINT: implicit by design
  constexpr CountedStr(const char* s) : CountedStr(std::string_view(s)) {}  // NOLINT
  template <std::size_t Other>
  constexpr CountedStr(const CountedStr<Other>& o) {  // NOLINT: copies cut to this capacity
    Assign(o.view());
  }

  constexpr void Assign(std::string_view s) {
    len_ = static_cast<std::uint8_t>(std::min(s.size(), Cap));
    CopyTextBytes(data_.data(), s, len_);
  }
  // Appends as much of s as fits.
  constexpr CountedStr& Append(std::string_view s) {
    std::size_t n = std::min(s.size(), Cap - len_);
    for (std::size_t i = 0; i < n; ++i) data_[len_ + i] = s[i];
    len_ = static_cast<std::uint8_t>(len_ + n);
    return *this;
  }
  constexpr CountedStr& Append(char c) { return Append(std::string_view(&c, 1)); }
  constexpr CountedStr& operator+=(std::string_view s) { return Append(s); }
  constexpr CountedStr& operator+=(char c) { return Append(c); }
  constexpr void Clear() { len_ = 0; }
  // Keeps the first n bytes (no-op when the text is shorter).
  constexpr void Truncate(std::size_t n) {
    if (n < len_) len_ = static_cast<std::uint8_t>(n);
  }
  constexpr void PopBack() {
    if (len_ > 0) --len_;
  }

  constexpr std::size_t size() const { return len_; }
  constexpr std::size_t length() const { return len_; }
  constexpr bool empty() const { return len_ == 0; }
  // Byte i (from 0) as an unsigned value; callers keep i below size().
  constexpr std::uint8_t At(std::size_t i) const { return static_cast<std::uint8_t>(data_[i]); }
  constexpr char operator[](std::size_t i) const { return data_[i]; }
  constexpr char& operator[](std::size_t i) { return data_[i]; }
  constexpr std::uint8_t back() const { return At(len_ - 1); }
  constexpr const char* data() const { return data_.data(); }

  constexpr std::string_view view() const { return std::string_view(data_.data(), len_); }
  constexpr operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }

  friend constexpr bool operator==(const CountedStr& a, const CountedStr& b) {
    return a.view() == b.view();
  }
  friend constexpr bool operator==(const CountedStr& a, std::string_view b) {
    return a.view() == b;
  }
  friend constexpr bool operator==(const CountedStr& a, const char* b) {
    return a.view() == std::string_view(b);
  }

 private:
  std::uint8_t len_ = 0;
  std::array<char, Cap> data_{};
};

using Str4 = CountedStr<4>;
using Str6 = CountedStr<6>;
using Str8 = CountedStr<8>;
using Str12 = CountedStr<12>;
using Str16 = CountedStr<16>;
using Str67 = CountedStr<67>;
using Str79 = CountedStr<79>;
using Str80 = CountedStr<80>;
using Str127 = CountedStr<127>;
using Str255 = CountedStr<255>;

// Concatenation into the widest counted string, cut at 255 bytes like every text result.
inline Str255 Cat(std::initializer_list<std::string_view> parts) {
  Str255 r;
  for (std::string_view p : parts) r.Append(p);
  return r;
}

// Byte i of a view as an unsigned value.
inline std::uint8_t ByteAt(std::string_view s, std::size_t i) {
  return static_cast<std::uint8_t>(s[i]);
}

}  // namespace qiv
