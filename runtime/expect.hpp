// Expectations: checks that do not end the check. A failing expectation writes its failure report
// at once, in the form of a failing assertion (the thread, the position, the message), and the
// check goes on; when it ends, it fails with "{n} expectations failed" at its own position.
// Expectations in threads that the check started count too.
//
//   TORVEL_EXPECT(size < limit);           expectation failed: size < limit
//                                            left: 9
//                                           right: 8
//   torvel::expect_eq(left, right);        expectation `left == right` failed
//   torvel::expect_ne(left, right, "type ", t);
//   torvel::expect_near(x, 0.3, 1e-9);     expectation `|left - right| <= tolerance` failed
//
// Outside a check there is nothing to fail at the end, so a failing expectation fails its thread
// as an assertion does.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "runtime/assert.hpp"
#include "runtime/check.hpp"

namespace torvel {

class CheckContext;

namespace detail {

// Reports `message` at `where` and counts it against the running check.
void expectation_failed(std::string message, std::source_location where);

[[gnu::cold, gnu::noinline]] void expectation_compared(std::string_view op, const std::string& left,
                                                       const std::string& right,
                                                       const std::string& message,
                                                       std::source_location where);

template <class L, class R>
[[gnu::cold, gnu::noinline]] void expect_compared(std::string_view op, const L& left,
                                                  const R& right, const std::string& message,
                                                  std::source_location where) {
  expectation_compared(op, debug_value(left), debug_value(right), message, where);
}

void expectation_asserted_text(std::string_view expression, const std::string& message,
                               const ShownValues* values, std::source_location where);

template <class... Parts>
[[gnu::cold, gnu::noinline]] void expect_asserted(std::string_view expression, const Shown& shown,
                                                  std::source_location where,
                                                  const Parts&... parts) {
  if constexpr (sizeof...(Parts) == 0) {
    expectation_asserted_text(expression, {}, shown.values.get(), where);
  } else {
    expectation_asserted_text(expression, message_text(parts...), shown.values.get(), where);
  }
}

}  // namespace detail

// The end of a check's body: fails it, at the check's position, when any of its expectations
// failed. The runner calls it on the check's thread after the body returns.
void fail_on_expectations(CheckContext& check, const CheckDescriptor& descriptor);

template <class L, class R>
void expect_eq(const L& left, const R& right,
               std::source_location where = std::source_location::current()) {
  if (!detail::equal(left, right)) [[unlikely]] {
    detail::expect_compared("==", left, right, {}, where);
  }
}
template <class L, class R, class... Rest>
void expect_eq(const L& left, const R& right, detail::FirstPart first, const Rest&... rest) {
  if (!detail::equal(left, right)) [[unlikely]] {
    detail::expect_compared("==", left, right, first.text(rest...), first.where());
  }
}

template <class L, class R>
void expect_ne(const L& left, const R& right,
               std::source_location where = std::source_location::current()) {
  if (detail::equal(left, right)) [[unlikely]] {
    detail::expect_compared("!=", left, right, {}, where);
  }
}
template <class L, class R, class... Rest>
void expect_ne(const L& left, const R& right, detail::FirstPart first, const Rest&... rest) {
  if (detail::equal(left, right)) [[unlikely]] {
    detail::expect_compared("!=", left, right, first.text(rest...), first.where());
  }
}

// As assert_near, but the check goes on: "expectation `|left - right| <= tolerance` failed".
template <class L, class R, class T>
requires std::is_arithmetic_v<L> && std::is_arithmetic_v<R> && std::is_arithmetic_v<T>
void expect_near(L left, R right, T tolerance,
                 std::source_location where = std::source_location::current()) {
  using F = detail::NearType<L, R, T>;
  if (!detail::near<F>(left, right, tolerance)) [[unlikely]] {
    detail::expectation_failed("expectation " + detail::near_text<F>(left, right, tolerance, {}),
                               where);
  }
}
template <class L, class R, class T, class... Rest>
requires std::is_arithmetic_v<L> && std::is_arithmetic_v<R> && std::is_arithmetic_v<T>
void expect_near(L left, R right, T tolerance, detail::FirstPart first, const Rest&... rest) {
  using F = detail::NearType<L, R, T>;
  if (!detail::near<F>(left, right, tolerance)) [[unlikely]] {
    detail::expectation_failed(
        "expectation " + detail::near_text<F>(left, right, tolerance, first.text(rest...)),
        first.where());
  }
}

}  // namespace torvel

// As TORVEL_ASSERT, but the check goes on: "expectation failed: {condition}[: {message}]".
#define TORVEL_EXPECT(condition, ...)                                                              \
  do {                                                                                             \
    TORVEL_DETAIL_QUIET_BEGIN                                                                      \
    if (const ::torvel::detail::Shown torvel_shown = TORVEL_DETAIL_DECOMPOSE(condition);           \
        !torvel_shown.holds) [[unlikely]] {                                                        \
      ::torvel::detail::expect_asserted(                                                           \
          #condition, torvel_shown, ::std::source_location::current() __VA_OPT__(, ) __VA_ARGS__); \
    }                                                                                              \
    TORVEL_DETAIL_QUIET_END                                                                        \
  } while (false)
