// Assertion and result-unwrapping helpers for checks. Each failure is a panic at the caller's
// source position.
#pragma once

#include <concepts>
#include <expected>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/debug_str.hpp"
#include "runtime/panic.hpp"

namespace torvel {

// How assert_eq shows a value: integers in decimal, booleans as true/false, texts quoted.
template <class T>
std::string assert_value(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(value);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return quoted(std::string_view(value));
  } else {
    return value.debug();
  }
}

// Fails with "assertion `left == right` failed\n  left: {}\n right: {}" unless left == right.
template <class L, class R>
void assert_eq(const L& left, const R& right,
               std::source_location where = std::source_location::current()) {
  if (!(left == right)) {
    panic("assertion `left == right` failed\n  left: " + assert_value(left) +
              "\n right: " + assert_value(right),
          where);
  }
}

// The message of a failed unwrap, before ": " and the error's debug rendering.
inline constexpr std::string_view kUnwrapFailed = "called `unwrap` on an error result";

// Takes the success value out of a result, or fails with kUnwrapFailed and the error's debug form.
template <class T, class E>
T unwrap(std::expected<T, E> result, std::source_location where = std::source_location::current()) {
  if (!result) panic(std::string(kUnwrapFailed) + ": " + result.error().debug(), where);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace torvel
