// One check body run for each type of a list, each instance a check of its own:
//
//   TORVEL_TYPED_CHECK(containers::keeps_order, (std::vector<int>, std::deque<int>)) {
//     T c{3, 1, 2};
//     torvel::assert_elements(c, {3, 1, 2});
//   }
//
// registers containers::keeps_order<std::vector<int>> and containers::keeps_order<std::deque<int>>,
// in the list's order, at the macro's position; the body sees the type as T. An instance's name
// is its type as written in the list (the compiler's spelling of a type differs between builds),
// so it is the same in every build. Registration options follow the list, as for TORVEL_CHECK.
#pragma once

#include <array>
#include <cstddef>
#include <source_location>
#include <string_view>

#include "runtime/registered_check.hpp"
#include "runtime/rows.hpp"

namespace torvel::detail {

consteval std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') {
    text.remove_prefix(1);
  }
  while (!text.empty() && text.back() == ' ') {
    text.remove_suffix(1);
  }
  return text;
}

// The index-th type of a list written "(A, B<C, D>, E)": split at the commas outside brackets.
consteval std::string_view listed_type(std::string_view list, std::size_t index) {
  const std::string_view inner = list.substr(1, list.size() - 2);
  int depth = 0;
  std::size_t start = 0;
  std::size_t found = 0;
  for (std::size_t i = 0; i <= inner.size(); ++i) {
    const char c = i < inner.size() ? inner[i] : ',';
    if (c == ',' && depth == 0) {
      if (found == index) {
        return trimmed(inner.substr(start, i - start));
      }
      ++found;
      start = i + 1;
    } else if (c == '<' || c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == '>' || c == ')' || c == ']' || c == '}') {
      --depth;
    }
  }
  return {};
}

consteval std::size_t listed_types(std::string_view list) {
  std::size_t count = 0;
  while (!listed_type(list, count).empty()) {
    ++count;
  }
  return count;
}

// "{name}<{type as listed}>", stored for the life of the program.
template <FixedName kName, FixedName kList, std::size_t I>
inline constexpr auto kTypedName = [] {
  constexpr std::string_view base = kName.view();
  constexpr std::string_view type = listed_type(kList.view(), I);
  std::array<char, base.size() + type.size() + 2> out{};
  std::size_t n = 0;
  for (const char c : base) {
    out[n++] = c;
  }
  out[n++] = '<';
  for (const char c : type) {
    out[n++] = c;
  }
  out[n++] = '>';
  return out;
}();

template <FixedName kName, FixedName kList, std::size_t I, class... Options>
consteval CheckDescriptor typed_instance(CheckFn fn, std::source_location site, std::size_t before,
                                         std::size_t after, const Options&... options) {
  CheckDescriptor d = self_registered(kName.view(), fn, site, before, after, options...);
  d.name = std::string_view(kTypedName<kName, kList, I>.data(), kTypedName<kName, kList, I>.size());
  return d;
}

template <FixedName kName, FixedName kList, class Body, class... Types, std::size_t... I,
          class... Options>
consteval std::array<RegisteredCheck, sizeof...(Types)> typed_instances(
    std::index_sequence<I...> /*indexes*/, std::source_location site, std::size_t before,
    std::size_t after, const Options&... options) {
  return {RegisteredCheck(typed_instance<kName, kList, I>(&Body::template run<Types>, site, before,
                                                          after, options...))...};
}

// Body is a class with `template <class T> static void run()`, the check's body.
template <FixedName kName, FixedName kList, class Body, class... Types, class... Options>
consteval std::array<RegisteredCheck, sizeof...(Types)> typed_nodes(std::source_location site,
                                                                    std::size_t before,
                                                                    std::size_t after,
                                                                    const Options&... options) {
  static_assert(listed_types(kList.view()) == sizeof...(Types),
                "the types of a typed check are written as a list in parentheses: (A, B)");
  return typed_instances<kName, kList, Body, Types...>(std::index_sequence_for<Types...>{}, site,
                                                       before, after, options...);
}

}  // namespace torvel::detail

#define TORVEL_DETAIL_UNPARENTHESISED(...) __VA_ARGS__

// TORVEL_TYPED_CHECK(name, (types...)[, options...]) { body using T }, at namespace scope.
#define TORVEL_TYPED_CHECK(...) \
  TORVEL_DETAIL_TYPED_CHECK(TORVEL_DETAIL_CAT(torvel_check_, __COUNTER__), __VA_ARGS__)

#define TORVEL_DETAIL_TYPED_CHECK(id, name, types, ...)                                         \
  namespace {                                                                                   \
  struct TORVEL_DETAIL_CAT(id, _body) {                                                         \
    template <class T>                                                                          \
    static void run();                                                                          \
  };                                                                                            \
  }                                                                                             \
  static constinit auto TORVEL_DETAIL_CAT(id, _nodes) =                                         \
      ::torvel::detail::typed_nodes<#name, #types, TORVEL_DETAIL_CAT(id, _body),                \
                                    TORVEL_DETAIL_UNPARENTHESISED types>(                       \
          ::std::source_location::current(), sizeof("TORVEL_TYPED_CHECK(") - 1,                 \
          sizeof(", " #types "" __VA_OPT__(", " #__VA_ARGS__)) - 1 __VA_OPT__(, ) __VA_ARGS__); \
  static const ::torvel::LinkedCheck TORVEL_DETAIL_CAT(id, _linked){                            \
      TORVEL_DETAIL_CAT(id, _nodes).data(), TORVEL_DETAIL_CAT(id, _nodes).size()};              \
  template <class T>                                                                            \
  void TORVEL_DETAIL_CAT(id, _body)::run()
