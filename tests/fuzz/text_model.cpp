/*
 * Walks byte strings one UTF-8 sequence at a time, for decoding, validation and XML filtering. The
 * three loops share one step: read_sequence classifies the bytes at an index and says how many it
 * took, and the caller keeps, replaces or rejects them and advances by that length. The length is
 * at least 1 even for ill-formed input, so the loops end. No state is kept between calls.
 */
#include "tests/fuzz/text_model.hpp"

#include <cstddef>

namespace fuzz_model {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Sequence {
  std::size_t length;  // bytes taken: the whole sequence, or the ill-formed subpart
  bool valid;
  char32_t code_point;
};

// Well-formed sequences by the table of the Unicode standard (chapter 3, table 3-7).
Sequence read_sequence(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  // Read without a bounds check: callers pass an index below s.size().
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    return {1, true, b0};
  }
  struct Row {
    unsigned char first_lo, first_hi, second_lo, second_hi;
    std::size_t length;
  };
  static constexpr Row kRows[] = {
      {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
      {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
      {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
  };
  for (const Row& row : kRows) {
    if (b0 < row.first_lo || b0 > row.first_hi) {
      continue;
    }
    char32_t cp = b0 & (row.length == 2 ? 0x1F : row.length == 3 ? 0x0F : 0x07);
    for (std::size_t n = 1; n < row.length; ++n) {
      // The second byte alone has a range that depends on the lead: 0xA0 after 0xE0 shuts out
      // overlong forms, 0x9F after 0xED surrogates, 0x8F after 0xF4 values past U+10FFFF.
      const unsigned char lo = n == 1 ? row.second_lo : 0x80;
      const unsigned char hi = n == 1 ? row.second_hi : 0xBF;
      if (i + n >= s.size() || byte(i + n) < lo || byte(i + n) > hi) {
        // The failing byte is not counted, so it is read again as a possible lead: E2 82 41 gives
        // length 2, then 41 stands as "A".
        return {n, false, 0};
      }
      cp = (cp << 6) | (byte(i + n) & 0x3F);
    }
    return {row.length, true, cp};
  }
  return {1, false, 0};
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const Sequence seq = read_sequence(bytes, i);
    if (seq.valid) {
      out.append(bytes.substr(i, seq.length));
    } else {
      out.append(kReplacement);
    }
    i += seq.length;
  }
  return out;
}

bool valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Sequence seq = read_sequence(bytes, i);
    if (!seq.valid) {
      return false;
    }
    i += seq.length;
  }
  return true;
}

bool xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

std::string xml_chars(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const Sequence seq = read_sequence(text, i);
    if (seq.valid && xml_char(seq.code_point)) {
      out.append(text.substr(i, seq.length));
    } else {
      out.append(kReplacement);
    }
    i += seq.length;
  }
  return out;
}

}  // namespace fuzz_model
