// The destination of every report writer: standard output, in its terminal form (a terminal
// description for TERM could be loaded, so words can be coloured) or its plain form.
// Each piece is written whole as soon as it is made (a partial write is continued until all of it
// is out), so it is visible at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/io_result.hpp"

namespace torvel {

enum class Color : std::uint8_t { Red = 1, Green = 2, Yellow = 3 };

// The control sequences a terminal description gives for colouring; decided once.
struct TerminalStyle {
  int colors = 0;        // "colors" when the description has "setaf" and "setab"
  std::string setaf[8];  // "setaf" expanded for colours 0..7 (padding marks dropped)
  std::string reset;     // first of "sgr0", "sgr" (nine zero parameters), "op"
};

class ConsoleOutput {
 public:
  // Terminal form when TERM names a description that can be loaded, else plain.
  [[nodiscard]] static ConsoleOutput for_stdout();
  [[nodiscard]] static ConsoleOutput plain(int fd = 1) { return ConsoleOutput(fd, std::nullopt); }
  [[nodiscard]] static ConsoleOutput terminal(int fd, TerminalStyle style) {
    return ConsoleOutput(fd, std::move(style));
  }

  [[nodiscard]] bool is_terminal() const { return style_.has_value(); }

  // Appends `word` to `piece`, wrapped in colour and reset sequences on the terminal form.
  void append_styled(std::string& piece, std::string_view word, Color color) const;

  // Writes the whole piece to the file descriptor.
  [[nodiscard]] IoResult write(std::string_view piece) const;

 private:
  ConsoleOutput(int fd, std::optional<TerminalStyle> style) : fd_(fd), style_(std::move(style)) {}
  int fd_;
  std::optional<TerminalStyle> style_;
};

}  // namespace torvel
