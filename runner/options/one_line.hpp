// Arguments echoed inside an error line must not break that line.
#pragma once

#include <string>
#include <string_view>

namespace torvel::options_detail {

// The text with every control character (C0, DEL, C1) and the two Unicode line and paragraph
// separators written as an escape (\n, \r, \t or \u{hex}); everything else, invalid bytes
// included, is kept as it is. Tools read the runner's error output one line per error, so a
// line break typed into an argument must not end the message early.
[[nodiscard]] std::string one_line(std::string_view text);

}  // namespace torvel::options_detail
