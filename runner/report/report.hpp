// The event vocabulary between the run control and the report writers: a check's result, the
// run's counters, and the ReportFormatter interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/io_result.hpp"
#include "runner/report/check_outcome.hpp"
#include "runner/report/duration.hpp"
#include "runner/report/log_file.hpp"
#include "runtime/check.hpp"

namespace torvel {

// A result points at the check's record in the run's selection, which stays put for the whole
// run, so that a run of many checks holds each record once.
struct CompletedCheck {
  std::size_t id = 0;
  const CheckDescriptor* descriptor = nullptr;
  CheckOutcome outcome;
  std::optional<Duration> duration;
  std::string captured_output;
};

// What the run counts; what a writer shows of each result it keeps itself.
struct RunState {
  std::optional<LogFile> log;
  std::size_t total = 0;
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
  std::size_t filtered_out = 0;
  std::size_t measured = 0;
  std::optional<Duration> run_duration;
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
  // The captured output is handed over: a writer that shows it at run_finish keeps this one
  // rather than a copy, so that each output has one owner and a large one is held once.
  virtual IoResult check_result(const CheckDescriptor& check, const CheckOutcome& outcome,
                                std::optional<Duration> duration, std::string captured_output) = 0;
  // True exactly when state.failed is 0.
  virtual std::expected<bool, std::error_code> run_finish(const RunState& state) = 0;
};

}  // namespace torvel
