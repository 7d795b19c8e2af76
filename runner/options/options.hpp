// The runner's configuration and the parse of the command line into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runner/options/report_settings.hpp"

namespace torvel {

enum class IgnoredMode : std::uint8_t { Exclude, Include, Only };
enum class ColorChoice : std::uint8_t { Auto, Always, Never };
enum class ReportFormat : std::uint8_t { Pretty, Terse, Json, Junit };

struct RunOptions {
  bool list = false;
  std::vector<std::string> filters;
  bool exact = false;
  std::vector<std::string> skip;
  IgnoredMode ignored_mode = IgnoredMode::Exclude;
  bool exclude_should_panic = false;
  bool run_checks = true;
  bool run_benchmarks = false;
  std::optional<std::string> log_file;
  bool no_capture = false;
  std::optional<std::size_t> test_threads;
  ColorChoice color = ColorChoice::Auto;
  ReportFormat format = ReportFormat::Pretty;
  OutputFlags output_flags;
  bool fail_fast = false;
  bool shuffle = false;
  std::optional<std::uint64_t> shuffle_seed;
  std::optional<TimingOptions> timing;
  // Accepted and kept so that command lines written for runners that start a process per check
  // still parse; checks here always run inside the runner's process, so nothing reads it.
  bool force_run_in_process = false;
  friend bool operator==(const RunOptions&, const RunOptions&) = default;
};

// Environment settings read by the runner.
inline constexpr std::string_view kEnvTestThreads = "TORVEL_TEST_THREADS";
inline constexpr std::string_view kEnvNoCapture = "TORVEL_TEST_NOCAPTURE";
inline constexpr std::string_view kEnvShuffle = "TORVEL_TEST_SHUFFLE";
inline constexpr std::string_view kEnvShuffleSeed = "TORVEL_TEST_SHUFFLE_SEED";
inline constexpr std::string_view kEnvTimeUnit = "TORVEL_TEST_TIME_UNIT";
inline constexpr std::string_view kEnvTimeIntegration = "TORVEL_TEST_TIME_INTEGRATION";
inline constexpr std::string_view kEnvTimeDoctest = "TORVEL_TEST_TIME_DOCTEST";
inline constexpr std::string_view kEnvAllowUnstable = "TORVEL_ALLOW_UNSTABLE";
// The common convention across command-line programs: any non-empty value turns automatic colour
// off; an explicit --color always still colours.
inline constexpr std::string_view kEnvNoColor = "NO_COLOR";
// The JUnit report's additions for CI pages (make_junit_writer, runner/report/writers.hpp).
inline constexpr std::string_view kEnvJunitDetail = "TORVEL_JUNIT_DETAIL";

// Looks an environment setting up; absent when unset or not valid UTF-8.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
// The process environment, through getenv.
[[nodiscard]] EnvLookup process_env();

// One line, without the "error: " prefix that the caller adds.
struct ParseError {
  std::string message;
};
// -h or --help: the caller writes `usage` to standard output and ends with status 0.
struct HelpShown {
  std::string usage;
};
// A malformed environment setting: the caller fails on the runner's thread with `message`.
struct FatalSetting {
  std::string message;
};

using ParseResult = std::variant<RunOptions, ParseError, HelpShown, FatalSetting>;

// Pure: reads only `args` (program path first) and `env`.
[[nodiscard]] ParseResult parse_options(std::span<const std::string> args, const EnvLookup& env);

}  // namespace torvel
