// Finds where each check registered in a source is defined: the position that reports and
// listings show for it, the name of the check function where its definition stands.
//
// A registration is one of the forms of runtime/check.hpp:
//   check("name", function)   bench("name", function)   rows<"base", table, function>()
// The function is looked up the way the compiler would from the registration's namespace (the
// innermost enclosing namespace first); its definition is `void function(...) {` or
// `auto function(...) -> void {` at namespace scope of the same source or, failing that, of one
// of the other sources given, in their order.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvel::positions {

struct Position {
  std::string key;  // the registered name (or a table's base name) as a C++ string literal
  std::size_t line;
  std::size_t col;         // of the function name's first character
  std::size_t end_col;     // just after its last character
  std::size_t source = 0;  // where: 0 for the registering source, k for the k-th other one
};

struct ScanError {
  std::size_t line;  // of the registration that has no position, 0 for the whole source
  std::string message;
};

// The positions of every registration in the source, in the order they are registered.
[[nodiscard]] std::expected<std::vector<Position>, ScanError> scan_positions(
    std::string_view source, std::span<const std::string_view> others = {});

// The generated include: a table of CheckPosition records for a source recorded as `file`, whose
// other sources are recorded as `other_files`.
[[nodiscard]] std::string render_positions(std::string_view file,
                                           const std::vector<Position>& positions,
                                           std::span<const std::string_view> other_files = {});

}  // namespace torvel::positions
