// Text helpers shared by the report writers.
#pragma once

#include <string>
#include <string_view>

#include "runner/report/report.hpp"

namespace torvel {

// Appends the bytes decoded as UTF-8, each invalid sequence replaced by U+FFFD.
void append_utf8_lossy(std::string& out, std::string_view bytes);
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);
// True when decoding would replace nothing, so the bytes can be used as they are.
[[nodiscard]] bool is_utf8(std::string_view bytes);

// Seconds with exactly `decimals` digits after the point, then "s": "0.001s", "12.34s".
void append_fixed_seconds(std::string& out, Duration d, int decimals);

}  // namespace torvel
