// How a value shows in a failure report (the left and right of assert_eq, of comparisons in
// TORVEL_ASSERT and TORVEL_EXPECT), found in this order:
//   booleans                 true, false
//   nullptr                  nullptr
//   integers                 decimal (torvel::hex for hexadecimal)
//   floating point           the shortest form that reads back: 0.1, 1e+20, inf, nan
//   texts                    quoted, with escapes: "tab\there"
//   std::byte                0x1f
//   enumerations             the type and the underlying value: tests::Color(2)
//   pointers                 the address in hexadecimal, or nullptr
//   a debug() member         its result, as ElfError shows Link("relocation outside section")
//   an operator<<            what it writes
//   std::optional            optional(3), nullopt
//   std::variant             the alternative held: variant(1: "text")
//   pairs and tuples         (1, "one")
//   ranges                   [1, 2, 3]; a map as its pairs: [("a", 1), ("b", 2)]
// A type with none of them stops the compilation at one static_assert that names the type.
//
// Message parts are written as operator<< writes them, texts unquoted.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <optional>
#include <ostream>
#include <ranges>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>

#include "base/debug_str.hpp"
#include "runtime/type_name.hpp"

namespace torvel {

template <class T>
concept HasDebugMember = requires(const T& v) {
  { v.debug() } -> std::convertible_to<std::string>;
};

template <class T>
concept Streamable = requires(std::ostream& out, const T& v) {
  out << v;
};

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVariant : std::false_type {};
template <class... T>
struct IsVariant<std::variant<T...>> : std::true_type {};

template <class T>
concept TupleLike = requires {
  std::tuple_size<T>::value;
}
&&!std::ranges::range<T>;

}  // namespace detail

// Whether a failure report can show a value of type T.
template <class T>
constexpr bool reportable_value() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_arithmetic_v<U> || std::is_null_pointer_v<U> || std::is_enum_v<U> ||
                std::is_pointer_v<U> || std::is_convertible_v<const U&, std::string_view> ||
                HasDebugMember<U> || Streamable<U>) {
    return true;
  } else if constexpr (detail::IsOptional<U>::value) {
    return reportable_value<typename U::value_type>();
  } else if constexpr (detail::IsVariant<U>::value) {
    return []<std::size_t... I>(std::index_sequence<I...>) {
      return (reportable_value<std::variant_alternative_t<I, U>>() && ...);
    }
    (std::make_index_sequence<std::variant_size_v<U>>{});
  } else if constexpr (detail::TupleLike<U>) {
    return []<std::size_t... I>(std::index_sequence<I...>) {
      return (reportable_value<std::tuple_element_t<I, U>>() && ...);
    }
    (std::make_index_sequence<std::tuple_size_v<U>>{});
  } else if constexpr (std::ranges::input_range<const U>) {
    return reportable_value<std::ranges::range_value_t<const U>>();
  } else {
    return false;
  }
}

template <class T>
constexpr bool reportable = reportable_value<T>();

template <class T>
std::string debug_value(const T& value);

namespace detail {

template <class F>
std::string floating_text(F value) {
  char text[64];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
  return std::string(text, r.ptr);
}

template <class T>
std::string address_text(const T* pointer) {
  if (pointer == nullptr) {
    return "nullptr";
  }
  std::ostringstream out;
  out << static_cast<const void*>(pointer);
  return std::move(out).str();
}

template <class Tuple>
std::string tuple_text(const Tuple& value) {
  std::string out = "(";
  std::apply(
      [&](const auto&... parts) {
        bool first = true;
        ((out += (first ? "" : ", "), out += debug_value(parts), first = false), ...);
      },
      value);
  return out + ")";
}

}  // namespace detail

template <class T>
std::string debug_value(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_null_pointer_v<T>) {
    return "nullptr";
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    return detail::floating_text(value);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return quoted(std::string_view(value));
  } else if constexpr (std::is_same_v<T, std::byte>) {
    constexpr char kDigits[] = "0123456789abcdef";
    const auto bits = static_cast<unsigned>(value);
    return std::string("0x") + kDigits[bits >> 4] + kDigits[bits & 15];
  } else if constexpr (std::is_enum_v<T> && !HasDebugMember<T> && !Streamable<T>) {
    return demangled_type_name(typeid(T)) + "(" +
           std::to_string(static_cast<std::underlying_type_t<T>>(value)) + ")";
  } else if constexpr (std::is_pointer_v<T>) {
    return detail::address_text(value);
  } else if constexpr (HasDebugMember<T>) {
    return value.debug();
  } else if constexpr (Streamable<T>) {
    std::ostringstream out;
    out << value;
    return std::move(out).str();
  } else if constexpr (detail::IsOptional<T>::value && reportable<T>) {
    return value ? "optional(" + debug_value(*value) + ")" : "nullopt";
  } else if constexpr (detail::IsVariant<T>::value && reportable<T>) {
    if (value.valueless_by_exception()) {
      return "variant(valueless)";
    }
    return std::visit(
        [&](const auto& held) {
          return "variant(" + std::to_string(value.index()) + ": " + debug_value(held) + ")";
        },
        value);
  } else if constexpr (detail::TupleLike<T> && reportable<T>) {
    return detail::tuple_text(value);
  } else if constexpr (std::ranges::input_range<const T> && reportable<T>) {
    std::string out = "[";
    bool first = true;
    for (const auto& element : value) {
      if (!first) {
        out += ", ";
      }
      first = false;
      out += debug_value(element);
    }
    return out + "]";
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
