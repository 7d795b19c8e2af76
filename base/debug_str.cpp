// The quoted debug form of a text. Messages are copied through in runs; only the characters
// that would hide, join or disturb a terminal line are escaped.
#include "base/debug_str.hpp"

#include <algorithm>
#include <iterator>

#include "base/unicode_escape.hpp"
#include "base/utf8.hpp"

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
    const Utf8Char d = decode_utf8(text, i);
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
