#pragma once
// A string of fixed capacity N, cut at N characters (bytes) whenever it is assigned. Station IDs,
// phone numbers, init strings, file names and header texts are kept this way, so a long value
// from a user or a remote station can never grow a record or overrun a buffer.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

template <std::size_t N> class BoundedString {
 public:
  static constexpr std::size_t kCapacity = N;

  constexpr BoundedString() = default;
  constexpr BoundedString(std::string_view s) { assign(s); } // NOLINT: cut, like an assignment
  constexpr BoundedString(const char* s) : BoundedString(std::string_view(s ? s : "")) {}
  BoundedString(const std::string& s) : BoundedString(std::string_view(s)) {}

  constexpr BoundedString& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  constexpr BoundedString& operator=(const char* s) { return *this = std::string_view(s ? s : ""); }
  BoundedString& operator=(const std::string& s) { return *this = std::string_view(s); }

  constexpr void assign(std::string_view s) {
    len_ = s.size() < N ? s.size() : N;
    for (std::size_t i = 0; i < len_; ++i)
      buf_[i] = s[i];
    buf_[len_] = '\0';
  }

  // Appends what still fits.
  constexpr BoundedString& operator+=(std::string_view s) {
    std::size_t add = s.size() < N - len_ ? s.size() : N - len_;
    for (std::size_t i = 0; i < add; ++i)
      buf_[len_ + i] = s[i];
    len_ += add;
    buf_[len_] = '\0';
    return *this;
  }

  constexpr void clear() {
    len_ = 0;
    buf_[0] = '\0';
  }

  constexpr std::size_t size() const { return len_; }
  constexpr std::size_t length() const { return len_; }
  constexpr bool empty() const { return len_ == 0; }
  static constexpr std::size_t capacity() { return N; }

  // Characters are writable in place (upper-casing, padding); the length does not change.
  constexpr char* data() { return buf_.data(); }
  constexpr const char* data() const { return buf_.data(); }
  constexpr const char* c_str() const { return buf_.data(); }
  constexpr char& operator[](std::size_t i) { return buf_[i]; }
  constexpr char operator[](std::size_t i) const { return buf_[i]; }

  constexpr std::string_view view() const { return {buf_.data(), len_}; }
  constexpr operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }

  friend constexpr bool operator==(const BoundedString& a, const BoundedString& b) {
    return a.view() == b.view();
  }
  friend constexpr bool operator==(const BoundedString& a, std::string_view b) {
    return a.view() == b;
  }
  friend bool operator==(const BoundedString& a, const std::string& b) { return a.view() == b; }
  friend constexpr bool operator==(const BoundedString& a, const char* b) {
    return a.view() == std::string_view(b ? b : "");
  }

 private:
  std::array<char, N + 1> buf_{};
  std::size_t len_ = 0;
};

constexpr std::size_t kStationIdLen = 20;
constexpr std::size_t kPhoneNumberLen = 40;
constexpr std::size_t kInitStringLen = 40;
constexpr std::size_t kFileNameLen = 255;
constexpr std::size_t kHeaderTextLen = 255;

using StationIdText = BoundedString<kStationIdLen>;
using PhoneNumberText = BoundedString<kPhoneNumberLen>;
using InitString = BoundedString<kInitStringLen>;
using FileNameStr = BoundedString<kFileNameLen>;
using HeaderText = BoundedString<kHeaderTextLen>;

} // namespace qv
