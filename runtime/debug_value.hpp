// How a value shows in a failure report (the left and right of assert_eq and assert_ne), found
// in this order:
//   booleans                 true, false
//   integers                 decimal (torvel::hex for hexadecimal)
//   texts                    quoted, with escapes: "tab\there"
//   a debug() member         its result, as ElfError shows Link("relocation outside section")
//   an operator<<            what it writes
// A type with none of them stops the compilation at one static_assert that names the type.
//
// Message parts are written as operator<< writes them, texts unquoted.
#pragma once

#include <concepts>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/debug_str.hpp"

namespace torvel {

template <class T>
concept HasDebugMember = requires(const T& v) {
  { v.debug() } -> std::convertible_to<std::string>;
};

template <class T>
concept Streamable = requires(std::ostream& out, const T& v) {
  out << v;
};

// Whether a failure report can show a value of type T.
template <class T>
constexpr bool reportable =
    std::is_integral_v<T> || std::is_convertible_v<const T&, std::string_view> ||
    HasDebugMember<T> || Streamable<T>;

template <class T>
std::string debug_value(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(value);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return quoted(std::string_view(value));
  } else if constexpr (HasDebugMember<T>) {
    return value.debug();
  } else if constexpr (Streamable<T>) {
    std::ostringstream out;
    out << value;
    return std::move(out).str();
  } else {
    static_assert(reportable<T>,
                  "a value in a failure report needs a debug() member or an operator<<");
    return {};
  }
}

// The message parts, one after another, as operator<< writes them.
template <class... Parts>
std::string message_text(const Parts&... parts) {
  std::ostringstream out;
  (out << ... << parts);
  return std::move(out).str();
}

}  // namespace torvel
