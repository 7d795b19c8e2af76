/*
 * Turns source text into tokens in one pass from left to right, dropping blanks, comments and
 * directives between them. The run loop picks a skipper or token() from the character at the
 * cursor, and each of these moves the cursor past what it handled. Only advance() moves the
 * cursor, which keeps the line count and line start in step with it. The tokens view the source
 * text, so it must outlive them.
 */
#include "tools/check-positions/tokens.hpp"

#include <string>

namespace torvel::positions {
namespace {

bool ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool ident_char(char c) {
  return ident_start(c) || (c >= '0' && c <= '9');
}
bool digit(char c) {
  return c >= '0' && c <= '9';
}

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  std::vector<Token> run() {
    bool line_start = true;  // only blanks since the last line feed: a '#' starts a directive
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '\n') {
        advance(1);
        line_start = true;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        advance(1);
      } else if (line_start && c == '#') {
        skip_directive();
      } else if (starts("//")) {
        skip_to_line_end();
      } else if (starts("/*")) {
        skip_block_comment();
      } else {
        line_start = false;
        token();
      }
    }
    // A member is not moved from implicitly, so without std::move the vector would be copied. It
    // leaves the lexer spent after one run.
    return std::move(out_);
  }

 private:
  // Near the end substr gives a shorter piece, which compares unequal, so no bounds check is
  // needed.
  bool starts(std::string_view p) const { return s_.substr(i_, p.size()) == p; }

  // Stops at the end of the text, so callers may ask for more than is left, as after an
  // unterminated comment or literal.
  void advance(std::size_t n) {
    for (std::size_t k = 0; k < n && i_ < s_.size(); ++k, ++i_) {
      if (s_[i_] == '\n') {
        ++line_;
        line_begin_ = i_ + 1;
      }
    }
  }

  void skip_to_line_end() {
    while (i_ < s_.size() && s_[i_] != '\n') advance(1);
  }

  // A directive runs to the end of its line, including lines joined by a backslash.
  void skip_directive() {
    while (i_ < s_.size() && s_[i_] != '\n') {
      if (s_[i_] == '\\' && i_ + 1 < s_.size() && s_[i_ + 1] == '\n') {
        advance(2);
      } else if (starts("/*")) {
        skip_block_comment();
      } else {
        advance(1);
      }
    }
  }

  void skip_block_comment() {
    advance(2);
    while (i_ < s_.size() && !starts("*/")) advance(1);
    advance(2);
  }

  // Call it once the token is consumed, since its text runs from begin to the cursor.
  void emit(Token::Kind kind, std::size_t begin, std::size_t line, std::size_t col) {
    out_.push_back({kind, s_.substr(begin, i_ - begin), line, col});
  }

  // A quoted literal from its opening quote; backslash escapes keep the quote inside.
  void quoted(char quote) {
    advance(1);
    while (i_ < s_.size() && s_[i_] != quote && s_[i_] != '\n') {
      advance(s_[i_] == '\\' ? 2 : 1);
    }
    advance(1);
  }

  // R"delim( ... )delim", from the opening quote.
  void raw() {
    advance(1);
    const std::size_t open = s_.find('(', i_);
    if (open == std::string_view::npos) {
      advance(s_.size() - i_);
      return;
    }
    // For R"x(a)"b)x" the delimiter is x and the closing mark is )x", so the inner )" does not end
    // the literal. Backslashes have no effect here.
    const std::string closing = ")" + std::string(s_.substr(i_, open - i_)) + "\"";
    const std::size_t end = s_.find(closing, open);
    advance((end == std::string_view::npos ? s_.size() : end + closing.size()) - i_);
  }

  void token() {
    const std::size_t begin = i_;
    // Taken before consuming, because a raw string can span lines. With a line beginning at offset
    // 10, a token at offset 14 has column 5.
    const std::size_t line = line_;
    const std::size_t col = i_ - line_begin_ + 1;
    const char c = s_[i_];
    if (ident_start(c)) {
      while (i_ < s_.size() && ident_char(s_[i_])) advance(1);
      const std::string_view word = s_.substr(begin, i_ - begin);
      // An encoding prefix glued to a literal belongs to it.
      const bool prefix = word == "u8" || word == "u" || word == "U" || word == "L";
      const bool raw_prefix =
          word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR";
      if (i_ < s_.size() && s_[i_] == '"' && (prefix || raw_prefix)) {
        if (raw_prefix) {
          raw();
        } else {
          quoted('"');
        }
        emit(Token::Kind::String, begin, line, col);
      } else if (i_ < s_.size() && s_[i_] == '\'' && prefix) {
        quoted('\'');
        emit(Token::Kind::Number, begin, line, col);
      } else {
        emit(Token::Kind::Identifier, begin, line, col);
      }
    } else if (c == '"') {
      quoted('"');
      emit(Token::Kind::String, begin, line, col);
    } else if (c == '\'') {
      quoted('\'');
      emit(Token::Kind::Number, begin, line, col);  // a character is a number as far as we care
    } else if (digit(c) || (c == '.' && i_ + 1 < s_.size() && digit(s_[i_ + 1]))) {
      number();
      emit(Token::Kind::Number, begin, line, col);
    } else {
      // Other operators are split into single bytes, so ">>" gives two ">" tokens and the scanner
      // can count nested template brackets one by one.
      advance(starts("::") ? 2 : 1);
      emit(Token::Kind::Punct, begin, line, col);
    }
  }

  // A preprocessing number: digits, letters, dots, digit separators and exponent signs.
  void number() {
    advance(1);
    while (i_ < s_.size()) {
      const char c = s_[i_];
      const char prev = s_[i_ - 1];
      const bool exponent_sign =
          (c == '+' || c == '-') && (prev == 'e' || prev == 'E' || prev == 'p' || prev == 'P');
      // Keeps 1'000 whole; otherwise its quote would open a character literal and swallow the code
      // after it.
      const bool separator = c == '\'' && i_ + 1 < s_.size() && ident_char(s_[i_ + 1]);
      if (!(ident_char(c) || c == '.' || exponent_sign || separator)) break;
      advance(1);
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::size_t line_ = 1;
  std::size_t line_begin_ = 0;
  std::vector<Token> out_;
};

}  // namespace

std::vector<Token> tokenize(std::string_view source) {
  return Lexer(source).run();
}

}  // namespace torvel::positions
