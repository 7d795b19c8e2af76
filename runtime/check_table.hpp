// A source's registration table, each check's position found by the build:
//
//   namespace {
//   #include "lib.positions.inc"  // generated from this source: kCheckPositions
//
//   constexpr auto kChecks = torvel::check_table(
//       kCheckPositions,
//       torvel::check("tests::adds", tests::adds),
//       torvel::check("tests::rejects", tests::rejects).expect_panic("out of range"),
//       torvel::rows<"tests::fields", kFieldRows, tests::places_field>());
//   }  // namespace
//
// A check's position is that of its function's name where the function is defined, so that a
// report sends the reader to the check. Nothing in C++23 tells a registration where the function
// it names is defined: std::source_location::current() gives the position of the expression it is
// evaluated in, which is the table, and capturing it at the definition would change how every
// check is written (a macro or an extra line at each definition, and then every position moves).
// So the build runs a generator over the source first (tools/check-positions, through the CMake
// function torvel_check_positions), which finds each registered function's definition the way
// the compiler looks the name up, and the table takes the positions from what it wrote. The table
// stays explicit and ordered; a registration whose definition it cannot find fails the build in
// the generator, with a message that names the check.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>

#include "runtime/check.hpp"

namespace torvel {

// Where the function of one registration is defined, as the generator writes it.
struct CheckPosition {
  std::string_view key;  // the check's registered name, or the base name of a table of rows
  std::string_view file;
  std::size_t line;
  std::size_t col;      // of the name's first character
  std::size_t end_col;  // just after its last character
};

// The checks of one table-driven registration (runtime/rows.hpp), all at its function's position.
template <std::size_t N>
struct CheckGroup {
  std::string_view base;
  std::array<CheckDescriptor, N> checks;
};

namespace detail {

template <class T>
inline constexpr std::size_t kPartSize = 1;
template <std::size_t N>
inline constexpr std::size_t kPartSize<CheckGroup<N>> = N;

// Never defined and not constexpr: a table whose registration has no generated position calls
// it, and the compiler stops there. The generator reports such a registration first, by name;
// this catches only a table built from a source the generator did not see.
void registration_without_a_generated_position();

template <std::size_t M>
constexpr const CheckPosition& position_of(const CheckPosition (&positions)[M],
                                           std::string_view key) {
  for (const CheckPosition& p : positions) {
    if (p.key == key) return p;
  }
  registration_without_a_generated_position();
  return positions[0];
}

constexpr CheckDescriptor placed(const CheckDescriptor& d, const CheckPosition& p) {
  return d.at(p.file, p.line, p.col, p.end_col);
}

}  // namespace detail

// The registration table: every part in the order given, checks and tables of rows alike, each
// at its generated position.
template <std::size_t M, class... Parts>
consteval std::array<CheckDescriptor, (std::size_t{0} + ... + detail::kPartSize<Parts>)>
check_table(const CheckPosition (&positions)[M], const Parts&... parts) {
  std::array<CheckDescriptor, (std::size_t{0} + ... + detail::kPartSize<Parts>)> out{};
  std::size_t next = 0;
  const auto add = [&](const auto& part) {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(part)>, CheckDescriptor>) {
      out[next++] = detail::placed(part, detail::position_of(positions, part.name));
    } else {
      const CheckPosition& p = detail::position_of(positions, part.base);
      for (const CheckDescriptor& d : part.checks) out[next++] = detail::placed(d, p);
    }
  };
  (add(parts), ...);
  return out;
}

}  // namespace torvel
