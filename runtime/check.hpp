// The registration record of one check and the forms in which a registration is written:
//
//   torvel::check("tests::adds", tests::adds)
//   torvel::check("tests::rejects", tests::rejects).expect_panic("out of range")
//   torvel::check("tests::on_board", tests::on_board).ignored("needs a Vardenix board")
//   torvel::bench("benches::relocate", benches::relocate)
//
// A source's registrations form one table, which also gives each check the position of its
// function (runtime/check_table.hpp); table-driven checks are in runtime/rows.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace torvel {

class Bencher;

enum class CheckKind : std::uint8_t { Unit, Integration, Documentation, Unknown };

struct ShouldPanic {
  enum class Mode : std::uint8_t { No, Yes, YesWithMessage };
  Mode mode = Mode::No;
  std::string_view expected;  // the text the failure message must contain (YesWithMessage)
};

using CheckFn = void (*)();
using BenchFn = void (*)(Bencher&);

struct CheckDescriptor {
  std::string_view name;
  bool ignore = false;
  std::optional<std::string_view> ignore_message;
  std::string_view source_file;
  std::size_t start_line = 0;
  std::size_t start_col = 0;
  std::size_t end_line = 0;
  std::size_t end_col = 0;
  ShouldPanic should_panic;
  // Modes of documentation checks. No check of this executable sets them, but the console writers
  // name them in a check's prefix ("compile fail", "compile"), so registrations that do show them.
  bool compile_fail = false;
  bool no_run = false;
  CheckKind kind = CheckKind::Unit;
  CheckFn function = nullptr;  // a plain check, called without arguments
  BenchFn bench = nullptr;     // a benchmark, called with the measuring handle

  [[nodiscard]] constexpr bool is_benchmark() const { return bench != nullptr; }

  // Registration marks, chained after check() or bench().

  // Where the check function's name stands: its line, first column and the column after it.
  // check_table sets it from the positions the build found; a table made at run time has none.
  constexpr CheckDescriptor at(std::string_view file, std::size_t line, std::size_t col,
                               std::size_t end) const {
    CheckDescriptor d = *this;
    d.source_file = file;
    d.start_line = d.end_line = line;
    d.start_col = col;
    d.end_col = end;
    return d;
  }
  // Passes only when the function fails.
  constexpr CheckDescriptor expect_panic() const {
    CheckDescriptor d = *this;
    d.should_panic = {ShouldPanic::Mode::Yes, {}};
    return d;
  }
  // Passes only when the function fails with a message that contains `text`.
  constexpr CheckDescriptor expect_panic(std::string_view text) const {
    CheckDescriptor d = *this;
    d.should_panic = {ShouldPanic::Mode::YesWithMessage, text};
    return d;
  }
  // Skipped unless ignored checks are asked for.
  constexpr CheckDescriptor ignored() const {
    CheckDescriptor d = *this;
    d.ignore = true;
    return d;
  }
  constexpr CheckDescriptor ignored(std::string_view reason) const {
    CheckDescriptor d = ignored();
    d.ignore_message = reason;
    return d;
  }
  constexpr CheckDescriptor of_kind(CheckKind k) const {
    CheckDescriptor d = *this;
    d.kind = k;
    return d;
  }
};

constexpr CheckDescriptor check(std::string_view name, CheckFn fn) {
  CheckDescriptor d;
  d.name = name;
  d.function = fn;
  return d;
}

constexpr CheckDescriptor bench(std::string_view name, BenchFn fn) {
  CheckDescriptor d;
  d.name = name;
  d.bench = fn;
  return d;
}

}  // namespace torvel
