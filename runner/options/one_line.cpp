/*
 * Copies text byte by byte and replaces the encoded forms of line-breaking and control characters
 * with escapes, looking ahead only after the lead bytes C2 and E2.
 */
#include "runner/options/one_line.hpp"

#include <cstdint>

#include "base/unicode_escape.hpp"

namespace torvel::options_detail {

namespace {

void append_escape(std::string& out, std::uint32_t code) {
  switch (code) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  append_unicode_escape(out, code);
}

}  // namespace

std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) {
      append_escape(out, byte);
      continue;
    }
    // Past the end this yields 0, which no test below accepts, so a sequence cut short is copied
    // unchanged.
    const auto next = [&](std::size_t k) {
      return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
    };
    // U+0080..U+009F is encoded C2 80..C2 9F.
    if (byte == 0xc2 && next(1) >= 0x80 && next(1) <= 0x9f) {
      // After C2 the second byte equals the code point: C2 85 is U+0085.
      append_escape(out, next(1));
      ++i;
      continue;
    }
    // U+2028 and U+2029 are encoded E2 80 A8 and E2 80 A9.
    if (byte == 0xe2 && next(1) == 0x80 && (next(2) == 0xa8 || next(2) == 0xa9)) {
      // For A8 this is 0x2000 + 0x28, which is U+2028.
      append_escape(out, 0x2000u + (next(2) - 0x80u));
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace torvel::options_detail
