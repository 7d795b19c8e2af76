// A report writer that writes nothing: it records every call as one line of text, can run a
// callback on each call (on the runner's thread, so a test can act at a precise moment of the
// run), and can fail a chosen call with an I/O error.
#pragma once

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/report/report.hpp"

namespace torvel::testing {

inline std::string outcome_word(const CheckOutcome& o) {
  switch (o.kind) {
    case CheckOutcome::Kind::Ok:
      return "ok";
    case CheckOutcome::Kind::Failed:
      return "failed";
    case CheckOutcome::Kind::FailedWithMessage:
      return "failed: " + o.message;
    case CheckOutcome::Kind::Ignored:
      return "ignored";
    case CheckOutcome::Kind::Bench:
      return "bench";
    case CheckOutcome::Kind::TimeLimitExceeded:
      return "time limit";
  }
  return "?";
}

// What run_finish saw, kept after the RunState is gone.
struct FinishedState {
  std::size_t total, passed, failed, ignored, filtered_out, measured;
  bool has_duration;
  std::vector<std::string> failures;  // "name|captured"
};

class FakeFormatter : public ReportFormatter {
 public:
  std::vector<std::string> events;
  std::vector<std::string> outputs;   // the captured output of each check_result, in order
  std::vector<std::string> failures;  // "name|captured" of each failed result, in order
  std::optional<FinishedState> finished;
  // Runs after each call is recorded, with its event line.
  std::function<void(const std::string&)> on_event;
  // The event line (exact) whose call fails with EPIPE.
  std::string fail_at;

  IoResult discovery_start() override { return note("discovery_start"); }
  IoResult check_discovered(const CheckDescriptor& check, std::string_view kind) override {
    return note("discovered " + std::string(check.name) + " " + std::string(kind) +
                (check.ignore ? " ignore" : ""));
  }
  IoResult discovery_finish(const DiscoveryState& s) override {
    return note("discovery_finish tests=" + std::to_string(s.tests) + " benchmarks=" +
                std::to_string(s.benchmarks) + " ignored=" + std::to_string(s.ignored));
  }
  IoResult run_start(std::size_t count, std::optional<std::uint64_t> seed) override {
    return note("run_start " + std::to_string(count) +
                (seed ? " seed=" + std::to_string(*seed) : std::string()));
  }
  IoResult check_start(const CheckDescriptor& check) override {
    return note("start " + std::string(check.name));
  }
  IoResult check_timeout(const CheckDescriptor& check) override {
    return note("timeout " + std::string(check.name));
  }
  IoResult check_result(const CheckDescriptor& check, const CheckOutcome& outcome,
                        std::optional<Duration>, std::string output) override {
    if (outcome.is_failure()) failures.push_back(std::string(check.name) + "|" + output);
    outputs.push_back(std::move(output));
    return note("result " + std::string(check.name) + " " + outcome_word(outcome));
  }
  std::expected<bool, std::error_code> run_finish(const RunState& s) override {
    FinishedState f{s.total,
                    s.passed,
                    s.failed,
                    s.ignored,
                    s.filtered_out,
                    s.measured,
                    s.run_duration.has_value(),
                    failures};
    finished = f;
    if (IoResult r = note("run_finish"); !r) return std::unexpected(r.error());
    return s.failed == 0;
  }

  // The events that begin with `prefix`, in order.
  [[nodiscard]] std::vector<std::string> only(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const std::string& e : events) {
      if (e.starts_with(prefix)) out.push_back(e);
    }
    return out;
  }

 private:
  IoResult note(const std::string& event) {
    events.push_back(event);
    if (on_event) on_event(event);
    if (event == fail_at) return std::unexpected(std::error_code(EPIPE, std::system_category()));
    return {};
  }
};

}  // namespace torvel::testing
