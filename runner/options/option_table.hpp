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

struct OptionRow {
  char short_name;             // '\0' when the option has no short form
  std::string_view long_name;  // empty when the option has no long form
  std::string_view placeholder;
  Arity arity;
  bool shown;  // false for options that are accepted but never advertised
  std::string_view help;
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

inline constexpr std::size_t kOptionCount = static_cast<std::size_t>(Opt::Count);

constexpr std::size_t index(Opt o) {
  return static_cast<std::size_t>(o);
}

// The two lines that name the time settings; they appear in both time options' help.
#define TORVEL_TIME_SETTINGS_LINES                                \
  "`TORVEL_TEST_TIME_UNIT`, `TORVEL_TEST_TIME_INTEGRATION` and\n" \
  "            `TORVEL_TEST_TIME_DOCTEST` environment variables.\n"

inline constexpr std::array<OptionRow, kOptionCount> kOptions{{
    {'\0', "include-ignored", "", Arity::Flag, true, "Run ignored and not ignored tests"},
    {'\0', "ignored", "", Arity::Flag, true, "Run only ignored tests"},
    {'\0', "force-run-in-process", "", Arity::Flag, true,
     "Forces tests to run in-process when panic=abort"},
    {'\0', "exclude-should-panic", "", Arity::Flag, true, "Excludes tests marked as should_panic"},
    {'\0', "test", "", Arity::Flag, true, "Run tests and not benchmarks"},
    {'\0', "bench", "", Arity::Flag, true, "Run benchmarks instead of tests"},
    {'\0', "list", "", Arity::Flag, true, "List all tests and benchmarks"},
    {'\0', "fail-fast", "", Arity::Flag, true, "Don't start new tests after the first failure"},
    {'h', "help", "", Arity::Flag, true, "Display this message"},
    {'\0', "logfile", "PATH", Arity::Value, true, "Write logs to the specified file (deprecated)"},
    {'\0', "no-capture", "", Arity::Flag, true,
     "don't capture stdout/stderr of each task, allow printing directly"},
    {'\0', "test-threads", "n_threads", Arity::Value, true,
     "Number of threads used for running tests in parallel"},
    {'\0', "skip", "FILTER", Arity::Repeatable, true,
     "Skip tests whose names contain FILTER (this flag can be used multiple times)"},
    {'q', "quiet", "", Arity::Flag, true,
     "Display one character per test instead of one line. Alias to --format=terse"},
    {'\0', "exact", "", Arity::Flag, true, "Exactly match filters rather than by substring"},
    {'\0', "color", "auto|always|never", Arity::Value, true,
     "Configure coloring of output:\n"
     "            auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
     "            always = always colorize output;\n"
     "            never  = never colorize output;\n"},
    {'\0', "format", "pretty|terse|json|junit", Arity::Value, true,
     "Configure formatting of output:\n"
     "            pretty = Print verbose output;\n"
     "            terse  = Display one character per test;\n"
     "            json   = Output a json document;\n"
     "            junit  = Output a JUnit document\n"},
    {'\0', "show-output", "", Arity::Flag, true, "Show captured stdout of successful tests"},
    {'Z', "", "unstable-options", Arity::Value, true,
     "Enable gated options (requires TORVEL_ALLOW_UNSTABLE to be set):\n"
     "            unstable-options = Allow use of experimental features"},
    {'\0', "report-time", "", Arity::Flag, true,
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
    {'\0', "ensure-time", "", Arity::Flag, true,
     "Treat excess of the test execution time limit as error.\n"
     "\n"
     "            Threshold values for this option can be configured via\n"
     "            " TORVEL_TIME_SETTINGS_LINES "\n"
     "            Expected format of environment variable is "
     "`VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
     "\n"
     "            `CRITICAL_TIME` here means the limit that should not be exceeded by test."},
    {'\0', "shuffle", "", Arity::Flag, true, "Run tests in random order"},
    {'\0', "shuffle-seed", "SEED", Arity::Value, true,
     "Run tests in random order; seed the random number generator with SEED"},
    // The old spelling stays accepted so that existing scripts keep working.
    {'\0', "nocapture", "", Arity::Flag, false, "Deprecated, use `--no-capture`"},
}};

#undef TORVEL_TIME_SETTINGS_LINES

constexpr const OptionRow& row_of(Opt o) {
  return kOptions[index(o)];
}

}  // namespace torvel::options_detail
