// The quoted debug form of a text. Messages are copied through in runs; only the characters
// that would hide, join or disturb a terminal line are escaped.
#include "base/debug_str.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <iterator>

namespace torvel {
namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

#include "base/unicode_tables.inc"

bool needs_unicode_escape(char32_t c) {
  const auto* it =
      std::upper_bound(std::begin(kEscapedRanges), std::end(kEscapedRanges), c,
                       [](char32_t v, const CodePointRange& r) { return v < r.first; });
  return it != std::begin(kEscapedRanges) && c <= std::prev(it)->last;
}

// Printable ASCII other than the two characters that quoting itself gives a meaning to.
bool plain_ascii(unsigned char b) {
  return b >= 0x20 && b < 0x7F && b != '"' && b != '\\';
}

void append_unicode_escape(std::string& out, char32_t c) {
  std::array<char, 8> digits{};
  char* end =
      std::to_chars(digits.data(), digits.data() + digits.size(), static_cast<std::uint32_t>(c), 16)
          .ptr;
  out += "\\u{";
  out.append(digits.data(), end);
  out += '}';
}

void append_ascii_escape(std::string& out, unsigned char b) {
  switch (b) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\0':
      out += "\\0";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      append_unicode_escape(out, b);
      break;
  }
}

struct Decoded {
  char32_t code_point;
  std::size_t length;  // bytes consumed; at least 1
  bool valid;
};

// Decodes the sequence starting at text[i] (a byte >= 0x80). Texts are valid UTF-8 by contract;
// should one not be, its maximal ill-formed subpart is consumed and reported invalid rather than
// read past the end.
Decoded decode(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t need = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) {
      lo = 0xA0;  // overlong
    }
    if (lead == 0xED) {
      hi = 0x9F;  // surrogates
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) {
      lo = 0x90;  // overlong
    }
    if (lead == 0xF4) {
      hi = 0x8F;  // above U+10FFFF
    }
  } else {
    return {0xFFFD, 1, false};
  }
  std::size_t k = i + 1;
  for (std::size_t n = 0; n < need; ++n, ++k) {
    if (k >= text.size()) {
      return {0xFFFD, k - i, false};
    }
    const unsigned char b = byte(k);
    if (b < lo || b > hi) {
      return {0xFFFD, k - i, false};
    }
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1, true};
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (plain_ascii(b)) {
      ++i;
      continue;
    }
    if (b < 0x80) {
      out.append(text, run, i - run);
      append_ascii_escape(out, b);
      run = ++i;
      continue;
    }
    const Decoded d = decode(text, i);
    if (d.valid && !needs_unicode_escape(d.code_point)) {
      i += d.length;
      continue;
    }
    out.append(text, run, i - run);
    if (d.valid) {
      append_unicode_escape(out, d.code_point);
    } else {
      out += "\xEF\xBF\xBD";  // U+FFFD, as captured output is shown
    }
    i += d.length;
    run = i;
  }
  out.append(text, run, i - run);
  out += '"';
}

std::string quoted(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

}  // namespace torvel
