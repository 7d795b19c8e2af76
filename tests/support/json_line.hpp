// A strict reader of the JSON event lines, independent of the writer: one object of scalar members
// per line, read by the JSON grammar (strings must be valid UTF-8, escapes well-formed, control
// characters escaped), and the event layout written back from the members by the report rules,
// so that a line can be compared byte for byte with what it should have been.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvel::testing {

struct JsonMember {
  enum class Kind : char { Text, Number, Flag, Null };
  std::string key;
  Kind kind = Kind::Text;
  std::string value;  // a text unescaped; a number, flag or null as written
};

// The members of `line` (one object, without the line feed), or nullopt with the reason in `why`.
// With `any_bytes`, bytes of a text that are not UTF-8 are taken as they are: the writer copies the
// bytes of a message unchanged, and only captured output is decoded first.
[[nodiscard]] std::optional<std::vector<JsonMember>> parse_json_object(std::string_view line,
                                                                       std::string* why = nullptr,
                                                                       bool any_bytes = false);

// The event line for `members`, line feed included: "{ ", members joined by ", ", " }".
[[nodiscard]] std::string json_event_line(const std::vector<JsonMember>& members);

// A text value's escaping by the report rules, without the quotes.
[[nodiscard]] std::string json_escape(std::string_view bytes);

// The member named `key`, or null.
[[nodiscard]] const JsonMember* find_member(const std::vector<JsonMember>& members,
                                            std::string_view key);

}  // namespace torvel::testing
