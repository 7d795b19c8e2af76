// A second, deliberately plain implementation of the text rules the reports follow, for the
// render fuzzer to hold the runner's own against: lossy UTF-8 decoding, and the characters an
// XML document can carry.
#pragma once

#include <string>
#include <string_view>

namespace fuzz_model {

// The bytes decoded as UTF-8, each maximal ill-formed subpart (a lead byte and the continuation
// bytes that still fit it) replaced by one U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

[[nodiscard]] bool valid_utf8(std::string_view bytes);

// Valid UTF-8 in, the same text with every character that XML 1.0 excludes as U+FFFD.
[[nodiscard]] std::string xml_chars(std::string_view text);

// Whether a code point is an XML 1.0 Char.
[[nodiscard]] bool xml_char(char32_t c);

}  // namespace fuzz_model
