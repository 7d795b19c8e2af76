/*
 * Checks, repairs, cuts and encodes UTF-8. The reading loops advance by the length decode_utf8
 * returns, which is at least 1, so they end even on ill-formed bytes. The check and the repair
 * step over ASCII without calling the decoder; encoding does not use it.
 */
#include "base/utf8.hpp"

namespace torvel {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool ascii(char c) {
  return static_cast<unsigned char>(c) < 0x80;
}

}  // namespace

bool is_utf8(std::string_view bytes) noexcept {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (ascii(bytes[i])) {
      ++i;
      continue;
    }
    const Utf8Char c = decode_utf8(bytes, i);
    if (!c.valid) {
      return false;
    }
    i += c.length;
  }
  return true;
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
  out.reserve(out.size() + bytes.size());
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (ascii(bytes[i])) {
      ++i;
      continue;
    }
    const Utf8Char c = decode_utf8(bytes, i);
    if (!c.valid) {
      out.append(bytes, run, i - run);
      out.append(kReplacement);
      // Restarting the run after the ill-formed bytes drops them: for 61 FF 62 the output is 61,
      // U+FFFD, 62.
      run = i + c.length;
    }
    i += c.length;
  }
  out.append(bytes, run, i - run);
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  append_utf8_lossy(out, bytes);
  return out;
}

std::size_t utf8_prefix(std::string_view text, std::size_t max) noexcept {
  std::size_t end = 0;
  while (end < text.size()) {
    // A one-byte character followed by a three-byte one gives next = 4, so max 3 returns 1 and max
    // 4 returns 4.
    const std::size_t next = end + decode_utf8(text, end).length;
    if (next > max) {
      break;
    }
    end = next;
  }
  return end;
}

}  // namespace torvel

namespace torvel {

std::size_t encode_utf8(char32_t c, char* out) noexcept {
  // Replaced before the length is chosen, so a surrogate takes the three-byte branch.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    c = 0xFFFD;
  }
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    // U+20AC splits into 2, 02 and 2C, giving E2 82 AC.
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

void append_utf8(std::string& out, char32_t c) {
  char bytes[4];
  out.append(bytes, encode_utf8(c, bytes));
}

}  // namespace torvel
