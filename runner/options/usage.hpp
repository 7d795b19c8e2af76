// The usage text that -h prints, built from the option table.
#pragma once

#include <span>
#include <string>

namespace torvel {

// Names the program by args' first element ("..." when there is none).
[[nodiscard]] std::string usage_text(std::span<const std::string> args);

}  // namespace torvel
