// The runner's options: one table that both the parser and the usage text are built from, so
// that what --help shows can never drift from what the parser accepts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace torvel::options_detail {

enum class Arity : std::uint8_t {
  Flag,        // no value, at most once
  Value,       // one value, at most once
  Repeatable,  // one value per occurrence, any number of times
};

// Indexes into kOptions; the order is the order of the usage text and of the repetition check.
enum class Opt : std::uint8_t {
  IncludeIgnored,
  Ignored,
  ForceRunInProcess,
  ExcludeShouldPanic,
  Test,
  Bench,
  List,
  FailFast,
  Help,
  Logfile,
  NoCapture,
  TestThreads,
  Skip,
  Quiet,
  Exact,
  Color,
  Format,
  ShowOutput,
  Unstable,
  ReportTime,
  EnsureTime,
  Shuffle,
  ShuffleSeed,
  NoCaptureOld,
  Count,
};

struct OptionRow {
  Opt id;                      // the enumerator naming this row; always its index
  char short_name;             // '\0' when the option has no short form
  std::string_view long_name;  // empty when the option has no long form
  std::string_view placeholder;
  Arity arity;
  bool shown;  // false for options that are accepted but never advertised
  std::string_view help;
};

inline constexpr std::size_t kOptionCount = static_cast<std::size_t>(Opt::Count);

constexpr std::size_t index(Opt o) {
  return static_cast<std::size_t>(o);
}

// The two lines that name the time settings; they appear in both time options' help.
#define TORVEL_TIME_SETTINGS_LINES                                \
  "`TORVEL_TEST_TIME_UNIT`, `TORVEL_TEST_TIME_INTEGRATION` and\n" \
  "            `TORVEL_TEST_TIME_DOCTEST` environment variables.\n"

inline constexpr std::array<OptionRow, kOptionCount> kOptions{{
    {Opt::IncludeIgnored, '\0', "include-ignored", "", Arity::Flag, true,
     "Run ignored and not ignored tests"},
    {Opt::Ignored, '\0', "ignored", "", Arity::Flag, true, "Run only ignored tests"},
    {Opt::ForceRunInProcess, '\0', "force-run-in-process", "", Arity::Flag, true,
     "Forces tests to run in-process when panic=abort"},
    {Opt::ExcludeShouldPanic, '\0', "exclude-should-panic", "", Arity::Flag, true,
     "Excludes tests marked as should_panic"},
    {Opt::Test, '\0', "test", "", Arity::Flag, true, "Run tests and not benchmarks"},
    {Opt::Bench, '\0', "bench", "", Arity::Flag, true, "Run benchmarks instead of tests"},
    {Opt::List, '\0', "list", "", Arity::Flag, true, "List all tests and benchmarks"},
    {Opt::FailFast, '\0', "fail-fast", "", Arity::Flag, true,
     "Don't start new tests after the first failure"},
    {Opt::Help, 'h', "help", "", Arity::Flag, true, "Display this message"},
    {Opt::Logfile, '\0', "logfile", "PATH", Arity::Value, true,
     "Write logs to the specified file (deprecated)"},
    {Opt::NoCapture, '\0', "no-capture", "", Arity::Flag, true,
     "don't capture stdout/stderr of each task, allow printing directly"},
    {Opt::TestThreads, '\0', "test-threads", "n_threads", Arity::Value, true,
     "Number of threads used for running tests in parallel"},
    {Opt::Skip, '\0', "skip", "FILTER", Arity::Repeatable, true,
     "Skip tests whose names contain FILTER (this flag can be used multiple times)"},
    {Opt::Quiet, 'q', "quiet", "", Arity::Flag, true,
     "Display one character per test instead of one line. Alias to --format=terse"},
    {Opt::Exact, '\0', "exact", "", Arity::Flag, true,
     "Exactly match filters rather than by substring"},
    {Opt::Color, '\0', "color", "auto|always|never", Arity::Value, true,
     "Configure coloring of output:\n"
     "            auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
     "            always = always colorize output;\n"
     "            never  = never colorize output;\n"},
    {Opt::Format, '\0', "format", "pretty|terse|json|junit", Arity::Value, true,
     "Configure formatting of output:\n"
     "            pretty = Print verbose output;\n"
     "            terse  = Display one character per test;\n"
     "            json   = Output a json document;\n"
     "            junit  = Output a JUnit document\n"},
    {Opt::ShowOutput, '\0', "show-output", "", Arity::Flag, true,
     "Show captured stdout of successful tests"},
    {Opt::Unstable, 'Z', "", "unstable-options", Arity::Value, true,
     "Enable gated options (requires TORVEL_ALLOW_UNSTABLE to be set):\n"
     "            unstable-options = Allow use of experimental features"},
    {Opt::ReportTime, '\0', "report-time", "", Arity::Flag, true,
     "Show execution time of each test.\n"
     "\n"
     "            Threshold values for colorized output can be configured via\n"
     "            " TORVEL_TIME_SETTINGS_LINES "\n"
     "            Expected format of environment variable is "
     "`VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
     "            Durations must be specified in milliseconds, e.g. `500,2000` means that "
     "the warn time\n"
     "            is 0.5 seconds, and the critical time is 2 seconds.\n"
     "\n"
     "            Not available for --format=terse"},
    {Opt::EnsureTime, '\0', "ensure-time", "", Arity::Flag, true,
     "Treat excess of the test execution time limit as error.\n"
     "\n"
     "            Threshold values for this option can be configured via\n"
     "            " TORVEL_TIME_SETTINGS_LINES "\n"
     "            Expected format of environment variable is "
     "`VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
     "\n"
     "            `CRITICAL_TIME` here means the limit that should not be exceeded by test."},
    {Opt::Shuffle, '\0', "shuffle", "", Arity::Flag, true, "Run tests in random order"},
    {Opt::ShuffleSeed, '\0', "shuffle-seed", "SEED", Arity::Value, true,
     "Run tests in random order; seed the random number generator with SEED"},
    // The old spelling stays accepted so that existing scripts keep working.
    {Opt::NoCaptureOld, '\0', "nocapture", "", Arity::Flag, false,
     "Deprecated, use `--no-capture`"},
}};

#undef TORVEL_TIME_SETTINGS_LINES

// Rows are found by index, so each must sit at the index of its enumerator.
consteval bool rows_follow_enumerators() {
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    if (kOptions[i].id != static_cast<Opt>(i)) {
      return false;
    }
  }
  return true;
}
static_assert(rows_follow_enumerators(), "kOptions rows must follow the order of Opt");

constexpr const OptionRow& row_of(Opt o) {
  return kOptions[index(o)];
}

}  // namespace torvel::options_detail
