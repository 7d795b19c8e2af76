// The escape that every human-readable rendering of this project uses for a character it will
// not show as itself: "\u{" then the code point in lower-case hexadecimal without leading zeros,
// then "}".
#pragma once

#include <string>

namespace torvel {

void append_unicode_escape(std::string& out, char32_t code_point);

}  // namespace torvel
