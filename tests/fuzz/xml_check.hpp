// A strict reader of XML 1.0 documents of the shape the JUnit report has: the declaration, then
// elements with attributes, character data, references and CDATA sections. Anything that is not
// well-formed is refused with a reason: a character XML excludes, even inside CDATA or as a
// reference; "]]>" in character data; a bad or unknown reference; "<" or a stray quote in an
// attribute; mismatched or unclosed elements; a repeated attribute.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzz_xml {

struct Element {
  std::string name;
  // Values and text as written, references resolved, without the line-end and attribute-value
  // normalisation a full reader applies: the fuzzer compares them with what the writer was given.
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string text;  // character data, CDATA and resolved references, in order
  std::vector<Element> children;

  [[nodiscard]] const std::string* attribute(std::string_view key) const;
};

// The root element, or nullopt with the reason in `why`.
[[nodiscard]] std::optional<Element> parse_document(std::string_view document, std::string* why);

}  // namespace fuzz_xml
