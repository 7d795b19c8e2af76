// The condition of TORVEL_ASSERT and TORVEL_EXPECT taken apart, so that a failing comparison can
// show both of its values:
//
//   Decompose{} << a + 1 < b   is   (Decompose{} << (a + 1)) < b:   Left{a + 1}, then Compared
//
// `<<` binds more loosely than arithmetic and more tightly than the comparisons, so the first
// operand is whatever stands before the comparison. A condition with no comparison at
// its top (`aligned`, `p && p->ready`) is only tested. Integers compare by value whatever their
// signedness, as assert_eq compares them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/debug_value.hpp"

namespace torvel::detail {

template <class T>
constexpr bool kPlainInteger =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
    !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
    !std::is_same_v<T, char32_t>;

// Integers compare by value whatever their signedness, so that -1 never equals a large unsigned
// number and comparing a size with a literal needs no cast; everything else by its operator==.
template <class L, class R>
constexpr bool equal(const L& left, const R& right) {
  if constexpr (kPlainInteger<L> && kPlainInteger<R>) {
    return std::cmp_equal(left, right);
  } else {
    return left == right;
  }
}

template <class L, class R>
constexpr bool less(const L& left, const R& right) {
  if constexpr (kPlainInteger<L> && kPlainInteger<R>) {
    return std::cmp_less(left, right);
  } else {
    return left < right;
  }
}

// The rendered values of a failed comparison.
struct ShownValues {
  std::string left;
  std::string right;
};

// Whether a condition held and, when it failed as a comparison of two reportable values, what
// they were. A holding condition costs a flag and a null pointer.
struct Shown {
  bool holds;
  std::unique_ptr<const ShownValues> values;
};

template <class L, class R>
struct Compared {
  const L& left;
  const R& right;
  bool holds;

  // `&&`, `||` and `?:` after a comparison test it.
  explicit operator bool() const { return holds; }

  // Renders the values only when the condition failed, while they are still alive.
  [[nodiscard]] Shown shown() const {
    if (holds) {
      return {true, nullptr};
    }
    if constexpr (reportable<L> && reportable<R>) {
      return {false, std::make_unique<const ShownValues>(
                         ShownValues{debug_value(left), debug_value(right)})};
    } else {
      return {false, nullptr};
    }
  }
};

// The first operand, referred to (V is `const L&`), or the value of a shift applied to it.
template <class V>
struct Left {
  using L = std::remove_cvref_t<V>;
  V value;

  [[nodiscard]] Shown shown() const { return {static_cast<bool>(value), nullptr}; }

  // Written after the first operand, so they apply to the whole of it.
  template <class R>
  friend Compared<L, R> operator==(const Left& l, const R& r) {
    return {l.value, r, equal(l.value, r)};
  }
  template <class R>
  friend Compared<L, R> operator!=(const Left& l, const R& r) {
    return {l.value, r, !equal(l.value, r)};
  }
  template <class R>
  friend Compared<L, R> operator<(const Left& l, const R& r) {
    return {l.value, r, less(l.value, r)};
  }
  template <class R>
  friend Compared<L, R> operator<=(const Left& l, const R& r) {
    return {l.value, r, !less(r, l.value)};
  }
  template <class R>
  friend Compared<L, R> operator>(const Left& l, const R& r) {
    return {l.value, r, less(r, l.value)};
  }
  template <class R>
  friend Compared<L, R> operator>=(const Left& l, const R& r) {
    return {l.value, r, !less(l.value, r)};
  }
  // A shift binds as tightly as the `<<` that took the operand: it is applied, and its value is
  // the first operand.
  template <class R>
  friend auto operator<<(const Left& l, const R& r) -> Left<decltype(l.value << r)> {
    return {l.value << r};
  }
  template <class R>
  friend auto operator>>(const Left& l, const R& r) -> Left<decltype(l.value >> r)> {
    return {l.value >> r};
  }
  // The bitwise operators bind more loosely than the comparisons: they are applied as written,
  // and the condition is their result, which shows no values.
  template <class R>
  friend auto operator&(const Left& l, const R& r) -> decltype(l.value & r) {
    return l.value & r;
  }
  template <class R>
  friend auto operator|(const Left& l, const R& r) -> decltype(l.value | r) {
    return l.value | r;
  }
  template <class R>
  friend auto operator^(const Left& l, const R& r) -> decltype(l.value ^ r) {
    return l.value ^ r;
  }
  // `&&`, `||` and `?:` test the first operand as written.
  explicit operator bool() const { return static_cast<bool>(value); }
};

// `<<` binds more loosely than arithmetic and more tightly than every comparison, so the first
// operand is whatever stands before the comparison, and no comparison is chained to another.
struct Decompose {
  template <class L>
  friend Left<const L&> operator<<(Decompose, const L& value) {
    return {value};
  }
};

// The outcome of whatever the macro's condition became: a decomposed form or a plain value.
template <class C>
Shown shown(const C& condition) {
  if constexpr (requires { condition.shown(); }) {
    return condition.shown();
  } else {
    return {static_cast<bool>(condition), nullptr};
  }
}

}  // namespace torvel::detail

// The condition taken apart, and the statements round it. `Decompose{} << a + b` is meant as
// written, so the compilers' advice to add parentheses inside the shift is kept quiet there; the
// pragmas stand as statements of their own.
#if defined(__clang__)
#define TORVEL_DETAIL_QUIET_BEGIN                                                        \
  _Pragma("clang diagnostic push") _Pragma("clang diagnostic ignored \"-Wparentheses\"") \
      _Pragma("clang diagnostic ignored \"-Wshift-op-parentheses\"")                     \
          _Pragma("clang diagnostic ignored \"-Woverloaded-shift-op-parentheses\"")
#define TORVEL_DETAIL_QUIET_END _Pragma("clang diagnostic pop")
#else
#define TORVEL_DETAIL_QUIET_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wparentheses\"")
#define TORVEL_DETAIL_QUIET_END _Pragma("GCC diagnostic pop")
#endif
// The condition is taken apart, not evaluated whole, so it stands without parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TORVEL_DETAIL_DECOMPOSE(condition) \
  ::torvel::detail::shown(::torvel::detail::Decompose{} << condition)
// NOLINTEND(bugprone-macro-parentheses)
