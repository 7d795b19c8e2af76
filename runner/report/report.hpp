// The event vocabulary between the run control and the report writers: how one check ended,
// the run's counters, and the ReportFormatter interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/io_result.hpp"
#include "runner/options/options.hpp"
#include "runner/report/duration.hpp"
#include "runner/report/log_file.hpp"
#include "runtime/check.hpp"

namespace torvel {

struct BenchSummary {
  double median_ns = 0;
  double spread_ns = 0;  // largest minus smallest per-iteration time
  double mb_per_s = 0;   // 0 when the benchmark declares no byte count
};

struct CheckOutcome {
  enum class Kind : std::uint8_t {
    Ok,
    Failed,
    FailedWithMessage,
    Ignored,
    Bench,
    TimeLimitExceeded
  };
  Kind kind = Kind::Ok;
  std::string message;  // FailedWithMessage; Ignored, when the check skipped itself
  BenchSummary bench;   // Bench

  [[nodiscard]] bool is_failure() const {
    return kind == Kind::Failed || kind == Kind::FailedWithMessage ||
           kind == Kind::TimeLimitExceeded;
  }
};

// A result and the RunState lists point at the check's record in the run's selection, which stays
// put for the whole run, so that a run of many checks holds each record once.
// Why an ignored check did not run: the reason it gave when it skipped itself while running
// (torvel::skip, carried as the outcome's message), else the reason it was registered with.
[[nodiscard]] inline std::optional<std::string_view> ignore_reason(const CheckDescriptor& check,
                                                                   const CheckOutcome& outcome) {
  if (!outcome.message.empty()) return std::string_view(outcome.message);
  if (check.ignore_message) return *check.ignore_message;
  return std::nullopt;
}

struct CompletedCheck {
  std::size_t id = 0;
  const CheckDescriptor* descriptor = nullptr;
  CheckOutcome outcome;
  std::optional<Duration> duration;
  std::string captured_output;
};

using Captured = std::pair<const CheckDescriptor*, std::string>;

struct RunState {
  std::optional<LogFile> log;
  std::size_t total = 0;
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
  std::size_t filtered_out = 0;
  std::size_t measured = 0;
  std::optional<Duration> run_duration;
  // (median, noise) of each measured benchmark by name. Recorded with every Bench result for a
  // writer that summarises measurements; none of this executable's writers reads it.
  std::map<std::string, std::pair<double, double>, std::less<>> metrics;
  // What each result left for the closing sections of the console writers, in completion order.
  // Passes are kept only when output is shown, since only then does a section name them.
  std::vector<Captured> failures;
  std::vector<Captured> passes;
  std::vector<Captured> ignores;
  std::vector<Captured> time_failures;
  OutputFlags output_flags;
};

struct DiscoveryState {
  std::optional<LogFile> log;
  std::size_t tests = 0;
  std::size_t benchmarks = 0;
  std::size_t ignored = 0;
};

class ReportFormatter {
 public:
  virtual ~ReportFormatter() = default;
  virtual IoResult discovery_start() = 0;
  virtual IoResult check_discovered(const CheckDescriptor& check, std::string_view kind_word) = 0;
  virtual IoResult discovery_finish(const DiscoveryState& state) = 0;
  virtual IoResult run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) = 0;
  virtual IoResult check_start(const CheckDescriptor& check) = 0;
  // Whether check_start of a plain check writes nothing, so that nobody sees when it is called.
  [[nodiscard]] virtual bool starts_silently() const { return false; }
  virtual IoResult check_timeout(const CheckDescriptor& check) = 0;
  virtual IoResult check_result(const CheckDescriptor& check, const CheckOutcome& outcome,
                                std::optional<Duration> duration, std::string_view captured_output,
                                const RunState& state) = 0;
  // The run's form of check_result, handing the output over: a writer that keeps output until
  // run_finish moves it out rather than holding a copy, so a large output is held once. What it
  // leaves goes to the run's lists, which such a writer does not read.
  virtual IoResult take_check_result(const CheckDescriptor& check, const CheckOutcome& outcome,
                                     std::optional<Duration> duration, std::string& captured_output,
                                     const RunState& state) {
    return check_result(check, outcome, duration, captured_output, state);
  }
  // True exactly when state.failed is 0.
  virtual std::expected<bool, std::error_code> run_finish(const RunState& state) = 0;
};

}  // namespace torvel
