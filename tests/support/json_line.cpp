/*
 * Turns one line holding a flat JSON object into a list of members, and writes such a list back as
 * an event line. The parser moves a single cursor through the text: object() reads keys and values
 * in turn, string() undoes escapes and checks UTF-8, and number() keeps the digits as written. A
 * failing step records a reason with the cursor's offset, and the failure passes up as false or
 * nullopt, so no partial list is returned. Writing goes the other way, through json_escape for
 * keys and texts.
 */
#include "tests/support/json_line.hpp"

#include <cstdint>

#include "tests/support/utf8.hpp"

namespace torvel::testing {
namespace {

// Length of the well-formed UTF-8 sequence at text[i], or 0 when there is none.
std::size_t utf8_length(std::string_view text, std::size_t i) {
  // Reading past the end gives 0, which is below any allowed continuation byte, so a sequence cut
  // off by the end of the text is refused without a separate length check.
  const auto at = [&](std::size_t k) {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0U;
  };
  const unsigned lead = at(i);
  if (lead < 0x80) {
    return 1;
  }
  std::size_t need = 0;
  unsigned lo = 0x80;
  unsigned hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    // The first continuation byte has a narrower range after some lead bytes: E0 80 would be an
    // overlong form, ED A0 a surrogate. In the four-byte branch, F0 80 is overlong and F4 90 lies
    // beyond U+10FFFF.
    lo = lead == 0xE0 ? 0xA0 : 0x80;
    hi = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    lo = lead == 0xF0 ? 0x90 : 0x80;
    hi = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  for (std::size_t n = 1; n <= need; ++n) {
    const unsigned b = at(i + n);
    if (b < lo || b > hi) {
      return 0;
    }
    // The narrowed range holds for the first continuation byte alone; later ones may be anything
    // from 80 to BF.
    lo = 0x80;
    hi = 0xBF;
  }
  return need + 1;
}

// Keeps a view of the text, so the text must outlive the parser; the members it returns own their
// strings. The cursor pos_ stands on the next unread byte.
class Parser {
 public:
  Parser(std::string_view text, bool any_bytes) : text_(text), any_bytes_(any_bytes) {}

  std::optional<std::vector<JsonMember>> object() {
    std::vector<JsonMember> members;
    skip_blanks();
    if (!take('{')) {
      return fail("expected '{'");
    }
    skip_blanks();
    if (!take('}')) {
      for (;;) {
        JsonMember m;
        skip_blanks();
        if (!string(m.key)) {
          return std::nullopt;
        }
        if (find_member(members, m.key) != nullptr) {
          return fail("key given twice: " + m.key);
        }
        skip_blanks();
        if (!take(':')) {
          return fail("expected ':'");
        }
        skip_blanks();
        if (!value(m)) {
          return std::nullopt;
        }
        members.push_back(std::move(m));
        skip_blanks();
        if (take('}')) {
          break;
        }
        // After a comma the loop demands another key, so a trailing comma as in {"a":1,} fails at
        // the closing brace.
        if (!take(',')) {
          return fail("expected ',' or '}'");
        }
      }
    }
    skip_blanks();
    if (pos_ != text_.size()) {
      return fail("text after the object");
    }
    return members;
  }

  [[nodiscard]] const std::string& why() const { return why_; }

 private:
  // The offset is that of the cursor at the time of the call, so callers leave pos_ on the
  // offending byte where they can. Returning nullopt_t lets object() fail in one statement.
  std::nullopt_t fail(const std::string& reason) {
    why_ = reason + " at offset " + std::to_string(pos_);
    return std::nullopt;
  }
  bool failed(const std::string& reason) {
    fail(reason);
    return false;
  }

  [[nodiscard]] bool at_end() const { return pos_ >= text_.size(); }
  // The '\0' given at the end matches no token, but a real NUL byte looks the same; where the
  // difference matters, at_end() is asked.
  [[nodiscard]] char peek() const { return at_end() ? '\0' : text_[pos_]; }
  bool take(char c) {
    if (at_end() || text_[pos_] != c) {
      return false;
    }
    ++pos_;
    return true;
  }
  bool take(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) {
      return false;
    }
    pos_ += word.size();
    return true;
  }
  void skip_blanks() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      ++pos_;
    }
  }

  bool value(JsonMember& m) {
    const char c = peek();
    if (c == '"') {
      m.kind = JsonMember::Kind::Text;
      return string(m.value);
    }
    if (c == '{' || c == '[') {
      return failed("nested value");
    }
    for (std::string_view word : {"true", "false", "null"}) {
      if (take(word)) {
        m.kind = word == "null" ? JsonMember::Kind::Null : JsonMember::Kind::Flag;
        m.value = word;
        return true;
      }
    }
    // Whatever is not a text, a nested value or a known word is tried as a number, which is where
    // stray bytes get "expected a value".
    m.kind = JsonMember::Kind::Number;
    return number(m.value);
  }

  bool digits() {
    const std::size_t start = pos_;
    while (!at_end() && peek() >= '0' && peek() <= '9') {
      ++pos_;
    }
    return pos_ > start;
  }

  bool number(std::string& out) {
    const std::size_t start = pos_;
    take('-');
    if (take('0')) {
      // A zero may be followed by a point or an exponent but not by another digit: 0.5 passes and
      // 01 is refused.
      if (peek() >= '0' && peek() <= '9') {
        return failed("leading zero");
      }
    } else if (!digits()) {
      return failed("expected a value");
    }
    if (take('.') && !digits()) {
      return failed("expected digits after '.'");
    }
    if (take('e') || take('E')) {
      if (!take('+')) {
        take('-');
      }
      if (!digits()) {
        return failed("expected exponent digits");
      }
    }
    // The spelling is kept rather than converted, so 1.50 is written back as 1.50 and a
    // byte-for-byte comparison still works.
    out = text_.substr(start, pos_ - start);
    return true;
  }

  bool hex4(std::uint32_t& out) {
    out = 0;
    for (int n = 0; n < 4; ++n) {
      const char c = peek();
      std::uint32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return failed("expected four hexadecimal digits");
      }
      out = (out << 4) | digit;
      ++pos_;
    }
    return true;
  }

  bool escape(std::string& out) {
    const char c = peek();
    ++pos_;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out.push_back(c);
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        break;
      default:
        // Steps back so that the reported offset is that of the byte after the backslash.
        --pos_;
        return failed("unknown escape");
    }
    std::uint32_t cp = 0;
    if (!hex4(cp)) {
      return false;
    }
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return failed("lone low surrogate");
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      std::uint32_t low = 0;
      if (!take("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) {
        return failed("high surrogate without its low half");
      }
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, cp);
    return true;
  }

  bool string(std::string& out) {
    if (!take('"')) {
      return failed("expected '\"'");
    }
    out.clear();
    for (;;) {
      if (at_end()) {
        return failed("unterminated text");
      }
      const auto b = static_cast<unsigned char>(text_[pos_]);
      if (b == '"') {
        ++pos_;
        return true;
      }
      if (b < 0x20) {
        return failed("unescaped control byte");
      }
      if (b == '\\') {
        ++pos_;
        if (!escape(out)) {
          return false;
        }
        continue;
      }
      std::size_t n = utf8_length(text_, pos_);
      // Bytes that fit no sequence are taken one at a time, so well-formed sequences after them
      // are still read whole.
      if (n == 0 && any_bytes_) {
        n = 1;
      }
      if (n == 0) {
        return failed("invalid UTF-8");
      }
      out.append(text_.substr(pos_, n));
      pos_ += n;
    }
  }

  std::string_view text_;
  bool any_bytes_;
  std::size_t pos_ = 0;
  std::string why_;
};

}  // namespace

std::optional<std::vector<JsonMember>> parse_json_object(std::string_view line, std::string* why,
                                                         bool any_bytes) {
  Parser parser(line, any_bytes);
  std::optional<std::vector<JsonMember>> members = parser.object();
  if (!members && why != nullptr) {
    *why = parser.why();
  }
  return members;
}

std::string json_escape(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    // Unsigned, because a negative char would pass the test for control bytes below and give a
    // wrong index into kHex.
    const auto b = static_cast<unsigned char>(c);
    switch (b) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case 0x08:
        out += "\\b";
        break;
      case 0x09:
        out += "\\t";
        break;
      case 0x0A:
        out += "\\n";
        break;
      case 0x0C:
        out += "\\f";
        break;
      case 0x0D:
        out += "\\r";
        break;
      default:
        if (b < 0x20 || b == 0x7F) {
          out += "\\u00";
          out.push_back(kHex[b >> 4]);
          out.push_back(kHex[b & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

// Numbers, flags and nulls go out exactly as stored, without quotes or escaping. An empty list
// gives "{  }" with two spaces.
std::string json_event_line(const std::vector<JsonMember>& members) {
  std::string line = "{ ";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) {
      line += ", ";
    }
    line += '"' + json_escape(members[i].key) + "\": ";
    if (members[i].kind == JsonMember::Kind::Text) {
      line += '"' + json_escape(members[i].value) + '"';
    } else {
      line += members[i].value;
    }
  }
  line += " }\n";
  return line;
}

// The pointer refers into the caller's vector, so it is valid only until that vector changes or
// goes away.
const JsonMember* find_member(const std::vector<JsonMember>& members, std::string_view key) {
  for (const JsonMember& m : members) {
    if (m.key == key) {
      return &m;
    }
  }
  return nullptr;
}

}  // namespace torvel::testing
