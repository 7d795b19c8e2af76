// Assertions and result unwrapping for checks. Each failure is a panic at the caller's source
// position, so that the report points into the check:
//
//   TORVEL_ASSERT(aligned);                        assertion failed: aligned
//   TORVEL_ASSERT(aligned, "word ", torvel::hex(w), " is not aligned");
//                                                  assertion failed: aligned: word 0x4c0e2 is ...
//   TORVEL_ASSERT(size < limit);                   assertion failed: size < limit
//                                                    left: 9
//                                                   right: 8
//   torvel::assert_eq(left, right);                assertion `left == right` failed
//                                                    left: 3
//                                                   right: 4
//   torvel::assert_ne(left, right, "type ", t);    assertion `left != right` failed: type 9
//                                                    left: 3
//                                                   right: 3
//   torvel::assert_near(x, 0.3, 1e-9);             assertion `|left - right| <= tolerance` failed
//                                                    left: 0.31 ...  diff: 0.01 ...   tol: 1e-09
//   torvel::unwrap(result)                         called `unwrap` on an error result: Link("...")
//
// Values show as runtime/debug_value.hpp says; message parts are written as operator<< writes
// them (no <format>: the standard library of g++ 12 has none), and only when the assertion fails.
#pragma once

#include <cmath>
#include <expected>
#include <source_location>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>  // std::cmp_equal

#include "runtime/debug_value.hpp"
#include "runtime/decompose.hpp"
#include "runtime/hex.hpp"
#include "runtime/panic.hpp"

namespace torvel {

namespace detail {

// "{kind} `left {op} right` failed[: {message}]\n  left: {left}\n right: {right}", for an
// assertion or an expectation.
[[nodiscard]] std::string comparison_text(std::string_view kind, std::string_view op,
                                          const std::string& left, const std::string& right,
                                          const std::string& message);
// "{kind} failed: {expression}[: {message}]", then the values of a failed comparison.
[[nodiscard]] std::string condition_text(std::string_view kind, std::string_view expression,
                                         const std::string& message, const ShownValues* values);

// "assertion `left {op} right` failed[: {message}]\n  left: {left}\n right: {right}"
[[noreturn]] void comparison_failed(std::string_view op, const std::string& left,
                                    const std::string& right, const std::string& message,
                                    std::source_location where);
// "assertion failed: {expression}[: {message}]", then the values of a failed comparison:
// "\n  left: {left}\n right: {right}"
[[noreturn]] void assertion_failed(std::string_view expression, const std::string& message,
                                   const ShownValues* values, std::source_location where);

// The first message part of an assertion. A message's parts follow the values, and a default
// argument cannot follow a pack, so the caller's position is taken where the first part is
// converted to this (std::format_string carries it the same way). It refers to the part: the
// part is written out only when the assertion fails, and nothing is copied when it holds.
class FirstPart {
 public:
  template <class T>
  // NOLINTNEXTLINE(google-explicit-constructor): converted from any first message part.
  FirstPart(const T& part, std::source_location where = std::source_location::current())
      : part_(&part), write_(&write<T>), where_(where) {}

  [[nodiscard]] std::source_location where() const { return where_; }
  template <class... Rest>
  [[nodiscard]] std::string text(const Rest&... rest) const {
    std::ostringstream out;
    write_(out, part_);
    if constexpr (sizeof...(Rest) != 0) {
      (out << ... << rest);
    }
    return std::move(out).str();
  }

 private:
  template <class T>
  static void write(std::ostream& out, const void* part) {
    static_assert(Streamable<T>, "a message part of an assertion needs an operator<<");
    out << *static_cast<const T*>(part);
  }
  const void* part_;
  void (*write_)(std::ostream&, const void*);
  std::source_location where_;
};

template <class L, class R>
[[noreturn, gnu::cold, gnu::noinline]] void compared(std::string_view op, const L& left,
                                                     const R& right, const std::string& message,
                                                     std::source_location where) {
  comparison_failed(op, debug_value(left), debug_value(right), message, where);
}

template <class... Parts>
[[noreturn, gnu::cold, gnu::noinline]] void asserted(std::string_view expression,
                                                     const Shown& shown, std::source_location where,
                                                     const Parts&... parts) {
  if constexpr (sizeof...(Parts) == 0) {
    assertion_failed(expression, {}, shown.values.get(), where);
  } else {
    assertion_failed(expression, message_text(parts...), shown.values.get(), where);
  }
}

}  // namespace detail

// Fails with "assertion `left == right` failed", left and right, unless left == right.
template <class L, class R>
void assert_eq(const L& left, const R& right,
               std::source_location where = std::source_location::current()) {
  if (!detail::equal(left, right)) [[unlikely]] {
    detail::compared("==", left, right, {}, where);
  }
}
// The same, with a message after "failed: ".
template <class L, class R, class... Rest>
void assert_eq(const L& left, const R& right, detail::FirstPart first, const Rest&... rest) {
  if (!detail::equal(left, right)) [[unlikely]] {
    detail::compared("==", left, right, first.text(rest...), first.where());
  }
}

// Fails with "assertion `left != right` failed", left and right, when left == right.
template <class L, class R>
void assert_ne(const L& left, const R& right,
               std::source_location where = std::source_location::current()) {
  if (detail::equal(left, right)) [[unlikely]] {
    detail::compared("!=", left, right, {}, where);
  }
}
template <class L, class R, class... Rest>
void assert_ne(const L& left, const R& right, detail::FirstPart first, const Rest&... rest) {
  if (detail::equal(left, right)) [[unlikely]] {
    detail::compared("!=", left, right, first.text(rest...), first.where());
  }
}

namespace detail {

// "|left - right| <= tolerance", with the difference, or the message of its failure, shared by
// assert_near and expect_near: "`|left - right| <= tolerance` failed[: {message}]" and the four
// values, each in the shortest form that reads back.
template <class F>
[[nodiscard]] bool near(F left, F right, F tolerance) {
  // A NaN is near nothing: the comparison below is false for it.
  return std::abs(left - right) <= tolerance;
}

template <class F>
[[gnu::cold, gnu::noinline]] std::string near_text(F left, F right, F tolerance,
                                                   const std::string& message) {
  std::string text = "`|left - right| <= tolerance` failed";
  if (!message.empty()) {
    text += ": ";
    text += message;
  }
  text += "\n  left: " + debug_value(left) + "\n right: " + debug_value(right) +
          "\n  diff: " + debug_value(std::abs(left - right)) +
          "\n   tol: " + debug_value(tolerance);
  return text;
}

template <class L, class R, class T>
using NearType = std::common_type_t<L, R, T, double>;

}  // namespace detail

// Fails with "assertion `|left - right| <= tolerance` failed", both values, their difference and
// the tolerance, unless the two are within the tolerance of each other (a NaN never is).
template <class L, class R, class T>
requires std::is_arithmetic_v<L> && std::is_arithmetic_v<R> && std::is_arithmetic_v<T>
void assert_near(L left, R right, T tolerance,
                 std::source_location where = std::source_location::current()) {
  using F = detail::NearType<L, R, T>;
  if (!detail::near<F>(left, right, tolerance)) [[unlikely]] {
    panic("assertion " + detail::near_text<F>(left, right, tolerance, {}), where);
  }
}
template <class L, class R, class T, class... Rest>
requires std::is_arithmetic_v<L> && std::is_arithmetic_v<R> && std::is_arithmetic_v<T>
void assert_near(L left, R right, T tolerance, detail::FirstPart first, const Rest&... rest) {
  using F = detail::NearType<L, R, T>;
  if (!detail::near<F>(left, right, tolerance)) [[unlikely]] {
    panic("assertion " + detail::near_text<F>(left, right, tolerance, first.text(rest...)),
          first.where());
  }
}

// The message of a failed unwrap, before ": " and the error's debug rendering.
inline constexpr std::string_view kUnwrapFailed = "called `unwrap` on an error result";

// Takes the success value out of a result, or fails with kUnwrapFailed and the error's debug form.
template <class T, class E>
T unwrap(std::expected<T, E> result, std::source_location where = std::source_location::current()) {
  if (!result) {
    panic(std::string(kUnwrapFailed) + ": " + debug_value(result.error()), where);
  }
  if constexpr (!std::is_void_v<T>) {
    return std::move(*result);
  }
}

}  // namespace torvel

// Fails with "assertion failed: {condition as written}" unless the condition holds; message
// parts after it follow ": ", and a comparison at the top of the condition (== != < <= > >=)
// adds its two values on `left:` and `right:` lines. The parts are evaluated only when the
// condition does not hold. A condition with a comma outside parentheses (a template's arguments)
// needs parentheses round it.
#define TORVEL_ASSERT(condition, ...)                                                           \
  do {                                                                                          \
    TORVEL_DETAIL_QUIET_BEGIN                                                                   \
    if (const ::torvel::detail::Shown torvel_shown = TORVEL_DETAIL_DECOMPOSE(condition);        \
        !torvel_shown.holds) [[unlikely]] {                                                     \
      ::torvel::detail::asserted(#condition, torvel_shown,                                      \
                                 ::std::source_location::current() __VA_OPT__(, ) __VA_ARGS__); \
    }                                                                                           \
    TORVEL_DETAIL_QUIET_END                                                                     \
  } while (false)
