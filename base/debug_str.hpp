// The quoted debug form of a text, shared by ElfError's rendering and the runner's messages.
//
// Precondition: the text is valid UTF-8 (texts of this project are valid by construction).
#pragma once

#include <string>
#include <string_view>

namespace torvel {

// Appends the text between double quotes: \" \\ \0 \t \n \r escaped, every character of the
// general categories Cc Cf Cs Co Cn Zl Zp Zs (the ASCII space excepted) and every Grapheme_Extend
// character written \u{hex}; everything else unchanged.
void append_quoted(std::string& out, std::string_view text);
[[nodiscard]] std::string quoted(std::string_view text);

}  // namespace torvel
