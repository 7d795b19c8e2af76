// The registration record of one check and the forms in which a registration is written:
//
//   torvel::check("tests::adds", tests::adds)
//   torvel::check("tests::rejects", tests::rejects).expect_panic("out of range")
//   torvel::check("tests::on_board", tests::on_board).ignored("needs a Vardenix board")
//   torvel::check("tests::gives_up", tests::gives_up).expect_exit(3, "cannot place")
//   torvel::bench("benches::relocate", benches::relocate)
//
// A source's registrations form one table, which also gives each check the position of its
// function (runtime/check_table.hpp); table-driven checks are in runtime/rows.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/compact_text.hpp"
#include "runtime/optional_text.hpp"

namespace torvel {

class Bencher;

enum class CheckKind : std::uint8_t { Unit, Integration, Documentation, Unknown };

// Whether a check must fail, and with what text: thirteen bytes, the mode after the text, so
// that the record's flags fill the space up to its alignment.
class [[gnu::packed]] ShouldPanic {
 public:
  enum class Mode : std::uint8_t { No, Yes, YesWithMessage };

  constexpr ShouldPanic() = default;
  constexpr ShouldPanic(Mode mode, std::string_view expected)
      : expected_(expected.data()),
        expected_size_(static_cast<std::uint32_t>(expected.size())),
        mode(mode) {}

  // The text the failure message must contain (YesWithMessage), or, for a check expected to end
  // its process (mode No), the text its standard error must contain.
  [[nodiscard]] constexpr std::string_view expected() const { return {expected_, expected_size_}; }

 private:
  const char* expected_ = nullptr;
  std::uint32_t expected_size_ = 0;

 public:
  Mode mode = Mode::No;
};

// How a check that is expected to end its process must end it; such a check runs alone in a
// child process of the executable (runner/exec/child_check.hpp).
enum class ExpectedEnd : std::uint8_t { None, Exit, Signal };

using CheckFn = void (*)();
using BenchFn = void (*)(Bencher&);

// A run holds one of these per registered check, and a long table is most of a run's memory, so
// texts are compact, positions are 32-bit and the flags sit together; the function comes first,
// where its alignment costs nothing.
struct CheckDescriptor {
  // A check has one function, so the two share their place.
  union {
    CheckFn function = nullptr;  // a plain check, called without arguments
    BenchFn bench;               // a benchmark, called with the measuring handle
  };
  CompactText name;
  OptionalText ignore_message;
  CompactText source_file;
  std::uint32_t start_line = 0;
  std::uint32_t start_col = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_col = 0;
  ShouldPanic should_panic;
  bool ignore = false;
  // Modes of documentation checks. No check of this executable sets them, but the console writers
  // name them in a check's prefix ("compile fail", "compile"), so registrations that do show them.
  bool compile_fail = false;
  bool no_run = false;
  CheckKind kind = CheckKind::Unit;
  bool benchmark = false;  // which of the two functions the check has
  ExpectedEnd expected_end = ExpectedEnd::None;
  std::uint8_t expected_code = 0;  // the exit status or the signal number

  [[nodiscard]] constexpr bool is_benchmark() const { return benchmark; }

  // Registration marks, chained after check() or bench().

  // Where the check function's name stands: its line, first column and the column after it.
  // check_table sets it from the positions the build found; a table made at run time has none.
  constexpr CheckDescriptor at(std::string_view file, std::size_t line, std::size_t col,
                               std::size_t end) const {
    CheckDescriptor d = *this;
    d.source_file = file;
    d.start_line = d.end_line = static_cast<std::uint32_t>(line);
    d.start_col = static_cast<std::uint32_t>(col);
    d.end_col = static_cast<std::uint32_t>(end);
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
  // Passes only when the check ends its process with exit status `status` (0 to 255), and, when
  // `text` is given, has written it to standard error.
  constexpr CheckDescriptor expect_exit(std::uint8_t status, std::string_view text = {}) const {
    return expect_end(ExpectedEnd::Exit, status, text);
  }
  // Passes only when the check's process dies by signal `number` (SIGABRT, ...), and, when `text`
  // is given, has written it to standard error.
  constexpr CheckDescriptor expect_signal(int number, std::string_view text = {}) const {
    return expect_end(ExpectedEnd::Signal, static_cast<std::uint8_t>(number), text);
  }
  constexpr CheckDescriptor of_kind(CheckKind k) const {
    CheckDescriptor d = *this;
    d.kind = k;
    return d;
  }

 private:
  constexpr CheckDescriptor expect_end(ExpectedEnd end, std::uint8_t code,
                                       std::string_view text) const {
    CheckDescriptor d = *this;
    d.expected_end = end;
    d.expected_code = code;
    d.should_panic = {ShouldPanic::Mode::No, text};
    return d;
  }
};

// The function, four texts, the position, the panic mode, the flags and the expected end: a field
// added here costs every check of a long run.
static_assert(sizeof(void*) != 8 || sizeof(CheckDescriptor) == 80);

constexpr CheckDescriptor check(std::string_view name, CheckFn fn) {
  CheckDescriptor d;
  d.name = name;
  d.function = fn;
  return d;
}

constexpr CheckDescriptor bench(std::string_view name, BenchFn fn) {
  CheckDescriptor d;
  d.name = name;
  d.benchmark = true;
  d.bench = fn;
  return d;
}

}  // namespace torvel
