/*
 * Parses a whole document into a tree of elements by recursive descent, or gives the reason it was
 * refused. The characters are checked first over the raw bytes, so the reader can then go byte by
 * byte without decoding UTF-8. Its methods share one cursor, which each moves past what it
 * accepted; element and content call each other for nested elements. A refusal at any depth is
 * thrown as Refused and becomes nullopt in parse_document.
 */
#include "tests/fuzz/xml_check.hpp"

#include <cstdint>

#include "tests/fuzz/text_model.hpp"
#include "tests/support/utf8.hpp"

namespace fuzz_xml {
namespace {

struct Refused {
  std::string why;
};

using torvel::testing::append_utf8;

// Every character of the document must be an XML Char, wherever it stands.
void check_characters(std::string_view doc) {
  if (!fuzz_model::valid_utf8(doc)) {
    throw Refused{"the document is not valid UTF-8"};
  }
  // U+FFFD is itself an XML Char, so one already in the document comes back unchanged and a
  // difference means that something was excluded.
  if (fuzz_model::xml_chars(doc) != doc) {
    throw Refused{"the document holds a character that XML excludes"};
  }
}

// Keeps a view of the text, which must outlive the reader; the elements it returns own their
// strings.
class Reader {
 public:
  explicit Reader(std::string_view doc) : doc_(doc) {}

  Element document() {
    expect("<?xml");
    blanks(true);
    expect("version=\"1.0\"");
    // The blanks are consumed even if no encoding follows, so a space before "?>" is accepted,
    // while an encoding without a space before it is not.
    if (blanks(false) && take("encoding=\"UTF-8\"")) {
      blanks(false);
    }
    expect("?>");
    blanks(false);
    Element root = element();
    blanks(false);
    if (pos_ != doc_.size()) {
      refuse("text after the root element");
    }
    return root;
  }

 private:
  [[noreturn]] void refuse(const std::string& what) const {
    throw Refused{what + " at offset " + std::to_string(pos_)};
  }
  // substr shortens the piece near the end, so a partial match compares unequal. It throws if pos_
  // is past the size, hence the cursor may reach the end but not pass it.
  [[nodiscard]] bool next_is(std::string_view s) const { return doc_.substr(pos_, s.size()) == s; }
  bool take(std::string_view s) {
    if (!next_is(s)) {
      return false;
    }
    pos_ += s.size();
    return true;
  }
  void expect(std::string_view s) {
    if (!take(s)) {
      refuse("expected \"" + std::string(s) + "\"");
    }
  }
  static bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  bool blanks(bool required) {
    const std::size_t start = pos_;
    while (pos_ < doc_.size() && blank(doc_[pos_])) {
      ++pos_;
    }
    if (required && pos_ == start) {
      refuse("expected white space");
    }
    return pos_ > start;
  }

  std::string name() {
    const auto start_char = [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
    };
    const auto name_char = [&](char c) {
      return start_char(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    };
    const std::size_t start = pos_;
    if (pos_ >= doc_.size() || !start_char(doc_[pos_])) {
      refuse("expected a name");
    }
    while (pos_ < doc_.size() && name_char(doc_[pos_])) {
      ++pos_;
    }
    return std::string(doc_.substr(start, pos_ - start));
  }

  void reference(std::string& out) {
    expect("&");
    if (take("#")) {
      // Only a lower-case "x" selects hexadecimal; "X" falls through to the digit test and is
      // refused.
      const bool hex = take("x");
      char32_t cp = 0;
      std::size_t digits = 0;
      while (pos_ < doc_.size() && doc_[pos_] != ';') {
        const char c = doc_[pos_];
        std::uint32_t d = 0;
        if (c >= '0' && c <= '9') {
          d = static_cast<std::uint32_t>(c - '0');
        } else if (hex && c >= 'a' && c <= 'f') {
          d = static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (hex && c >= 'A' && c <= 'F') {
          d = static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
          refuse("a bad digit in a character reference");
        }
        cp = cp * (hex ? 16 : 10) + d;
        // Tested after each digit, so the next step cannot overflow 32 bits: at most 0x10FFFF * 16
        // + 15 = 0x10FFFFF.
        if (cp > 0x10FFFF) {
          refuse("a character reference past U+10FFFF");
        }
        ++digits;
        ++pos_;
      }
      // The loop stops at ";" or at the end of the input; "&#;" and "&#x;" get here with no
      // digits.
      if (digits == 0 || !take(";")) {
        refuse("an unfinished character reference");
      }
      if (!fuzz_model::xml_char(cp)) {
        refuse("a reference to a character that XML excludes");
      }
      append_utf8(out, cp);
      return;
    }
    // The names include the semicolon, so "&amp" without one matches nothing and is refused.
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    for (const auto& [entity, c] : kEntities) {
      if (take(entity)) {
        out.push_back(c);
        return;
      }
    }
    refuse("an unknown entity reference");
  }

  std::string attribute_value() {
    // At the end of the input the NUL stands in for a character and fails the quote test below, so
    // nothing is read out of bounds.
    const char quote = pos_ < doc_.size() ? doc_[pos_] : '\0';
    if (quote != '"' && quote != '\'') {
      refuse("expected a quoted attribute value");
    }
    ++pos_;
    std::string value;
    for (;;) {
      if (pos_ >= doc_.size()) {
        refuse("an unterminated attribute value");
      }
      const char c = doc_[pos_];
      if (c == quote) {
        ++pos_;
        return value;
      }
      if (c == '<') {
        refuse("'<' in an attribute value");
      }
      if (c == '&') {
        // The resolved character goes straight into the value and is not looked at again, so
        // "&quot;" cannot close the value and "&lt;" is allowed.
        reference(value);
        continue;
      }
      value.push_back(c);
      ++pos_;
    }
  }

  void content(Element& e) {
    for (;;) {
      if (pos_ >= doc_.size()) {
        refuse("element " + e.name + " is not closed");
      }
      // Must come before the "<!" test, which would refuse a CDATA section as foreign markup.
      if (take("<![CDATA[")) {
        const std::size_t end = doc_.find("]]>", pos_);
        if (end == std::string_view::npos) {
          refuse("an unterminated CDATA section");
        }
        // Copied raw: "&" and "<" inside the section stay literal.
        e.text.append(doc_.substr(pos_, end - pos_));
        pos_ = end + 3;
      } else if (next_is("</")) {
        // The end tag is left unread for element, which compares its name with the start tag.
        return;
      } else if (next_is("<?") || next_is("<!")) {
        refuse("markup the report never writes");
      } else if (next_is("<")) {
        // Children are kept apart from the text, so their place in it is lost: "a<b/>c" gives the
        // text "ac" and one child.
        e.children.push_back(element());
      } else if (next_is("&")) {
        reference(e.text);
      } else {
        // Only literal text is tested; "]]&gt;" passes and yields "]]>".
        if (next_is("]]>")) {
          refuse("\"]]>\" in character data");
        }
        e.text.push_back(doc_[pos_++]);
      }
    }
  }

  Element element() {
    expect("<");
    Element e;
    e.name = name();
    for (;;) {
      const bool spaced = blanks(false);
      if (take("/>")) {
        return e;
      }
      if (take(">")) {
        break;
      }
      // Blanks are optional before ">" or "/>" but not between attributes: a="1"b="2" is refused.
      if (!spaced) {
        refuse("expected white space before an attribute");
      }
      std::string key = name();
      if (e.attribute(key) != nullptr) {
        refuse("attribute " + key + " given twice");
      }
      blanks(false);
      expect("=");
      blanks(false);
      e.attributes.emplace_back(std::move(key), attribute_value());
    }
    content(e);
    expect("</");
    if (name() != e.name) {
      refuse("the end tag does not match " + e.name);
    }
    blanks(false);
    expect(">");
    return e;
  }

  std::string_view doc_;
  std::size_t pos_ = 0;
};

}  // namespace

// The pointer leads into the attributes vector, so it holds only until that vector changes or the
// element goes away.
const std::string* Element::attribute(std::string_view key) const {
  for (const auto& [k, v] : attributes) {
    if (k == key) {
      return &v;
    }
  }
  return nullptr;
}

std::optional<Element> parse_document(std::string_view document, std::string* why) {
  try {
    check_characters(document);
    return Reader(document).document();
  } catch (const Refused& r) {
    // The caller may pass null to ignore the reason; on success the string is left as it was.
    if (why != nullptr) {
      *why = r.why;
    }
    return std::nullopt;
  }
}

}  // namespace fuzz_xml
