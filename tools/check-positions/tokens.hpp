// The tokens of a C++ source that the position scanner needs: identifiers, literals and
// punctuation with their line and column; comments and preprocessor lines are dropped.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace torvel::positions {

struct Token {
  enum class Kind : unsigned char { Identifier, String, Number, Punct };
  Kind kind;
  std::string_view text;  // a view into the scanned source; "::" is one punctuation token
  std::size_t line;       // 1-based
  std::size_t col;        // 1-based, in bytes
};

// Splits the source into tokens. Never fails: text it cannot make sense of becomes one-byte
// punctuation, which no registration or definition pattern matches.
[[nodiscard]] std::vector<Token> tokenize(std::string_view source);

}  // namespace torvel::positions
