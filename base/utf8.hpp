// UTF-8 as the whole project reads it: one decoder, and the checks and repairs built on it.
//
// An ill-formed sequence is consumed as its maximal subpart: the lead byte and the continuation
// bytes that still fit it. Decoding resumes at the byte that broke the sequence, so a stray byte
// never swallows the valid text after it, and each subpart becomes exactly one U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace torvel {

struct Utf8Char {
  char32_t code_point;  // U+FFFD when not valid
  std::uint8_t length;  // bytes consumed; at least 1
  bool valid;
};

// Decodes the character that starts at text[i]; i < text.size().
[[nodiscard]] constexpr Utf8Char decode_utf8(std::string_view text, std::size_t i) noexcept {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    return {lead, 1, true};
  }
  std::uint8_t need = 0;
  char32_t cp = 0;
  // The range of the second byte; the narrower ones after E0, ED, F0 and F4 exclude overlong
  // forms, surrogates and code points past U+10FFFF.
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0FU;
    lo = lead == 0xE0 ? 0xA0 : 0x80;
    hi = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07U;
    lo = lead == 0xF0 ? 0x90 : 0x80;
    hi = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return {0xFFFD, 1, false};
  }
  std::uint8_t length = 1;
  for (; length <= need; ++length) {
    const std::size_t k = i + length;
    if (k >= text.size() || byte(k) < lo || byte(k) > hi) {
      return {0xFFFD, length, false};
    }
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6U) | (byte(k) & 0x3FU);
  }
  return {cp, length, true};
}

// True when decoding would replace nothing, so the bytes can be used as they are.
[[nodiscard]] bool is_utf8(std::string_view bytes) noexcept;

// Appends the bytes decoded as UTF-8, each maximal ill-formed subpart replaced by U+FFFD.
void append_utf8_lossy(std::string& out, std::string_view bytes);

// Appends the UTF-8 form of `code_point`; surrogates and values past U+10FFFF become U+FFFD.
void append_utf8(std::string& out, char32_t code_point);
// The same into `out`, which has room for 4 bytes; returns how many it wrote.
std::size_t encode_utf8(char32_t code_point, char* out) noexcept;
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// The length of the longest prefix of at most `max` bytes that ends on a character boundary.
[[nodiscard]] std::size_t utf8_prefix(std::string_view text, std::size_t max) noexcept;

}  // namespace torvel
