// Comparisons of whole ranges, the report showing the first difference and both ranges:
//
//   torvel::assert_elements(sections, {".text", ".data"});    equal, in order
//   torvel::assert_unordered(symbols, {"b", "a"});            the same elements in any order
//   torvel::assert_contains(relocations, 9);                  holds that element
//
//   assertion `left == right` failed: first difference at index 1
//     left: [".text", ".bss"]
//    right: [".text", ".data"]
//
// Elements compare as assert_eq compares values (integers by value whatever their signedness),
// pairs and tuples by their parts. Each has an expect_ form (runtime/expect.hpp says what an
// expectation does), and each takes message parts after its operands.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <ranges>
#include <source_location>
#include <string>
#include <vector>

#include "runtime/assert.hpp"
#include "runtime/expect.hpp"

namespace torvel {
namespace detail {

// What is wrong, or nothing.
template <class L, class R>
std::optional<std::string> elements_differ(const L& left, const R& right) {
  auto l = std::ranges::begin(left);
  auto r = std::ranges::begin(right);
  std::size_t index = 0;
  for (; l != std::ranges::end(left) && r != std::ranges::end(right); ++l, ++r, ++index) {
    if (!equal(*l, *r)) {
      return "first difference at index " + std::to_string(index);
    }
  }
  if (l == std::ranges::end(left) && r == std::ranges::end(right)) {
    return std::nullopt;
  }
  return "first difference at index " + std::to_string(index) + ", where " +
         (l == std::ranges::end(left) ? "left" : "right") + " ends";
}

template <class L, class R>
std::optional<std::string> unordered_differ(const L& left, const R& right) {
  // Each element of left takes the first unmatched equal element of right; quadratic, as the
  // elements need only compare equal, not order.
  std::vector<bool> taken(static_cast<std::size_t>(std::ranges::distance(right)), false);
  for (const auto& l : left) {
    std::size_t k = 0;
    bool found = false;
    for (const auto& r : right) {
      if (!taken[k] && equal(l, r)) {
        taken[k] = found = true;
        break;
      }
      ++k;
    }
    if (!found) {
      return "left has " + debug_value(l) + " once more than right";
    }
  }
  std::size_t k = 0;
  for (const auto& r : right) {
    if (!taken[k++]) {
      return "right has " + debug_value(r) + " once more than left";
    }
  }
  return std::nullopt;
}

template <class L, class E>
bool holds_element(const L& range, const E& element) {
  for (const auto& e : range) {
    if (equal(e, element)) {
      return true;
    }
  }
  return false;
}

// "{word} `{relation}` failed: {problem}[: {message}]\n  left: ...\n right: ...", then the
// assertion's end (a panic) or the expectation's (a report and a count).
[[noreturn]] void range_assertion_failed(std::string text, std::source_location where);

template <class L, class R>
[[gnu::cold, gnu::noinline]] std::string range_text(std::string_view word,
                                                    std::string_view relation,
                                                    const std::string& problem, const L& left,
                                                    const R& right, const std::string& message) {
  std::string text(word);
  text += " `";
  text += relation;
  text += "` failed";
  if (!problem.empty()) {
    text += ": " + problem;
  }
  if (!message.empty()) {
    text += ": " + message;
  }
  text += "\n  left: " + debug_value(left) + "\n right: " + debug_value(right);
  return text;
}

template <bool kAssert, class L, class R>
void range_outcome(std::string_view relation, const std::optional<std::string>& problem,
                   const L& left, const R& right, const std::string& message,
                   std::source_location where) {
  if (!problem) [[likely]] {
    return;
  }
  if constexpr (kAssert) {
    range_assertion_failed(range_text("assertion", relation, *problem, left, right, message),
                           where);
  } else {
    expectation_failed(range_text("expectation", relation, *problem, left, right, message), where);
  }
}

template <class L>
using ElementList = std::initializer_list<std::ranges::range_value_t<const L>>;

}  // namespace detail

// The forms, each for a range or a braced list on the right, with or without message parts.
#define TORVEL_DETAIL_RANGE_FORM(name, is_assert, relation, check)                          \
  template <std::ranges::input_range L, std::ranges::input_range R>                         \
  void name(const L& left, const R& right,                                                  \
            std::source_location where = std::source_location::current()) {                 \
    detail::range_outcome<is_assert>(relation, check(left, right), left, right, {}, where); \
  }                                                                                         \
  template <std::ranges::input_range L, std::ranges::input_range R, class... Rest>          \
  void name(const L& left, const R& right, detail::FirstPart first, const Rest&... rest) {  \
    const auto problem = check(left, right);                                                \
    if (problem) {                                                                          \
      detail::range_outcome<is_assert>(relation, problem, left, right, first.text(rest...), \
                                       first.where());                                      \
    }                                                                                       \
  }                                                                                         \
  template <std::ranges::input_range L>                                                     \
  void name(const L& left, detail::ElementList<L> right,                                    \
            std::source_location where = std::source_location::current()) {                 \
    name(left, std::vector(right), where);                                                  \
  }                                                                                         \
  template <std::ranges::input_range L, class... Rest>                                      \
  void name(const L& left, detail::ElementList<L> right, detail::FirstPart first,           \
            const Rest&... rest) {                                                          \
    name(left, std::vector(right), first, rest...);                                         \
  }

TORVEL_DETAIL_RANGE_FORM(assert_elements, true, "left == right", detail::elements_differ)
TORVEL_DETAIL_RANGE_FORM(expect_elements, false, "left == right", detail::elements_differ)
TORVEL_DETAIL_RANGE_FORM(assert_unordered, true, "left == right in any order",
                         detail::unordered_differ)
TORVEL_DETAIL_RANGE_FORM(expect_unordered, false, "left == right in any order",
                         detail::unordered_differ)
#undef TORVEL_DETAIL_RANGE_FORM

namespace detail {

template <class L, class E>
std::optional<std::string> lacks(const L& range, const E& element) {
  return holds_element(range, element) ? std::nullopt : std::optional<std::string>("");
}

}  // namespace detail

// Fails with "assertion `left contains right` failed", the range and the element, unless an
// element of the range equals it.
template <std::ranges::input_range L, class E>
void assert_contains(const L& range, const E& element,
                     std::source_location where = std::source_location::current()) {
  detail::range_outcome<true>("left contains right", detail::lacks(range, element), range, element,
                              {}, where);
}
template <std::ranges::input_range L, class E, class... Rest>
void assert_contains(const L& range, const E& element, detail::FirstPart first,
                     const Rest&... rest) {
  if (const auto problem = detail::lacks(range, element)) {
    detail::range_outcome<true>("left contains right", problem, range, element, first.text(rest...),
                                first.where());
  }
}
template <std::ranges::input_range L, class E>
void expect_contains(const L& range, const E& element,
                     std::source_location where = std::source_location::current()) {
  detail::range_outcome<false>("left contains right", detail::lacks(range, element), range, element,
                               {}, where);
}
template <std::ranges::input_range L, class E, class... Rest>
void expect_contains(const L& range, const E& element, detail::FirstPart first,
                     const Rest&... rest) {
  if (const auto problem = detail::lacks(range, element)) {
    detail::range_outcome<false>("left contains right", problem, range, element,
                                 first.text(rest...), first.where());
  }
}

}  // namespace torvel
