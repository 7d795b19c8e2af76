// Integers shown in hexadecimal in failure reports, for comparing relocation words:
//
//   torvel::assert_eq(torvel::hex(word), torvel::hex(0xFFFABCDEu));   //  left: 0xfffabcde
//   torvel::assert_eq(torvel::hex_word(field), torvel::hex_word(0x14048u));  // 0x00014048
//
// hex() writes the digits without leading zeros; hex_word() writes every digit of the value's
// type, two per byte, as image words are read in a dump. Comparison is by value alone.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <type_traits>

namespace torvel {

class Hex {
 public:
  constexpr Hex(std::uint64_t value, unsigned digits) : value_(value), digits_(digits) {}

  [[nodiscard]] constexpr std::uint64_t value() const { return value_; }
  // "0x" and lowercase digits, at least `digits` of them.
  [[nodiscard]] std::string debug() const {
    std::string digits;
    std::uint64_t rest = value_;
    do {
      digits.insert(digits.begin(), "0123456789abcdef"[rest & 0xF]);
      rest >>= 4;
    } while (rest != 0);
    if (digits.size() < digits_) {
      digits.insert(0, digits_ - digits.size(), '0');
    }
    return "0x" + digits;
  }

  friend constexpr bool operator==(Hex a, Hex b) { return a.value_ == b.value_; }
  friend std::ostream& operator<<(std::ostream& out, Hex h) { return out << h.debug(); }

 private:
  std::uint64_t value_;
  unsigned digits_;
};

namespace detail {
// A negative number shows as its two's complement in the width of its type: -1 as 0xffffffff.
template <class T>
constexpr std::uint64_t hex_bits(T value) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>,
                "torvel::hex shows integers only");
  return static_cast<std::make_unsigned_t<T>>(value);
}
}  // namespace detail

template <class T>
constexpr Hex hex(T value) {
  return {detail::hex_bits(value), 1};
}

template <class T>
constexpr Hex hex_word(T value) {
  return {detail::hex_bits(value), 2 * sizeof(T)};
}

}  // namespace torvel
