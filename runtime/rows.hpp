// Table-driven checks: one registration turns a table of rows into one check per row.
//
//   struct FieldRow { std::string_view name; std::uint32_t relocation; std::uint32_t expected; };
//   constexpr FieldRow kFieldRows[] = {{"type_3", 3, 0xFFFABCDE}, {"type_8", 8, 0x14048}};
//   void places_field(const FieldRow& row) { ... }
//
//   torvel::rows<"tests::places_field", kFieldRows, tests::places_field>()  // in a check_table
//
// registers "tests::places_field::type_3" and "tests::places_field::type_8", each calling
// places_field with its row: each is run, filtered, shuffled, timed and reported as a check of
// its own. A row's name is its `name` member; all the rows stand at places_field's position.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <string_view>
#include <utility>

#include "runtime/check.hpp"
#include "runtime/check_table.hpp"

namespace torvel {

// A text given as a template argument: the base name of a table of rows.
template <std::size_t N>
struct FixedName {
  char text[N]{};
  // NOLINTNEXTLINE(google-explicit-constructor): written as a plain literal in rows<"...">.
  consteval FixedName(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  [[nodiscard]] constexpr std::string_view view() const { return {text, N - 1}; }
};

namespace detail {

// "{base}::{row name}", stored for the life of the program.
template <FixedName kBase, const auto& kRows, std::size_t I>
inline constexpr auto kRowName = [] {
  constexpr std::string_view base = kBase.view();
  constexpr std::string_view row = kRows[I].name;
  std::array<char, base.size() + 2 + row.size()> out{};
  std::size_t n = 0;
  for (char c : base) out[n++] = c;
  out[n++] = ':';
  out[n++] = ':';
  for (char c : row) out[n++] = c;
  return out;
}();

template <const auto& kRows, auto kFn, std::size_t I>
void run_row() {
  kFn(kRows[I]);
}

}  // namespace detail

template <FixedName kBase, const auto& kRows, auto kFn>
consteval CheckGroup<std::size(kRows)> rows() {
  static_assert(
      requires { std::string_view(kRows[0].name); },
      "a row of a table-driven check needs a `name` member that is a text");
  static_assert(
      requires { kFn(kRows[0]); },
      "the function of a table-driven check must take one row of its table");
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return CheckGroup<std::size(kRows)>{
        kBase.view(),
        {check(std::string_view(detail::kRowName<kBase, kRows, I>.data(),
                                detail::kRowName<kBase, kRows, I>.size()),
               &detail::run_row<kRows, kFn, I>)...}};
  }
  (std::make_index_sequence<std::size(kRows)>{});
}

}  // namespace torvel
