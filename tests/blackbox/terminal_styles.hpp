// The colour sequences a terminal description gives, read with the system's terminfo reader, so
// that colour tests follow the description instead of hard-coded escape sequences.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torvel::blackbox {

struct TerminalStyles {
  std::string setaf[8];  // empty where the description cannot set that colour
  std::string reset;     // empty when the description has no way to reset attributes

  // A word as a coloured console report writes it: colour, word, reset.
  [[nodiscard]] std::string styled(std::string_view word, int colour) const {
    return setaf[colour] + std::string(word) + reset;
  }
};

inline constexpr int kRed = 1;
inline constexpr int kGreen = 2;
inline constexpr int kYellow = 3;

// Absent when no description for `term` can be loaded here.
std::optional<TerminalStyles> terminal_styles(const char* term);

}  // namespace torvel::blackbox
