// Running one check: on a fresh named thread with its output captured, timed when asked, its
// outcome decided, and exactly one CompletedCheck delivered to the runner's queue.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <system_error>

#include "runner/options/options.hpp"
#include "runner/report/report.hpp"
#include "runner/run/queue.hpp"
#include "runtime/check.hpp"
#include "runtime/panic.hpp"
#include "runtime/stack.hpp"
#include "runtime/thread.hpp"

namespace torvel {

// Refers to its record in the run's selection, which outlives the run.
struct RunListEntry {
  std::size_t id = 0;
  const CheckDescriptor* descriptor = nullptr;
  bool right_padded = false;  // a benchmark run as a benchmark: writers pad its name
  bool as_benchmark = false;  // run `descriptor->bench` for measurement, not once as a plain check
};

struct ExecConfig {
  bool no_capture = false;
  bool run_checks = true;
  std::optional<TimingOptions> timing;
};

// How the check's function ended: null when it returned, else the failure's payload.
using PanicResult = std::shared_ptr<const PanicPayload>;

// The outcome rules: should_panic table, then the time rule for Ok.
[[nodiscard]] CheckOutcome decide_outcome(const CheckDescriptor& check, const PanicResult& panicked,
                                          std::optional<Duration> duration,
                                          const std::optional<TimingOptions>& timing);

// The critical bound of the check's kind (120 s for unknown) and the warning bound (60 s).
[[nodiscard]] Duration critical_bound(CheckKind kind, const TimingOptions& timing);
[[nodiscard]] Duration warn_bound(CheckKind kind, const TimingOptions& timing);

// Starts the check. Returns the thread to join once its result arrives; no thread when the check
// was skipped or ran on the calling thread because thread creation hit a resource limit (EAGAIN).
// Any other thread-creation failure panics on the calling thread with
// "failed to spawn thread to run test: {}".
// The thread works on its own copy of the descriptor, so that a check abandoned by a fail-fast
// stop never reads the run's records; the texts the descriptor refers to (the registration
// table's, its name included) must outlive the thread.
std::optional<Thread> start_check(const RunListEntry& entry, const ExecConfig& config,
                                  ResultQueue& results);

// The parts of start_check for a scheduler that starts threads on other threads than its own.
// launch_check starts the check on a thread of its own, on `stack` when one is given (the caller
// keeps it for that thread until joining it), or delivers Ignored without a thread; a refused
// thread is returned as the error, for the scheduler to decide where the check runs.
[[nodiscard]] std::expected<std::optional<Thread>, std::error_code> launch_check(
    const RunListEntry& entry, const ExecConfig& config, ResultQueue& results,
    const ThreadStack* stack);
// Runs the check on the calling thread, leaving that thread's capture as it was.
void run_check_here(const RunListEntry& entry, const ExecConfig& config, ResultQueue& results);
// A refused check thread: EAGAIN runs the check on the calling thread; anything else panics
// there with "failed to spawn thread to run test: {}".
void after_refusal(const std::error_code& error, const RunListEntry& entry,
                   const ExecConfig& config, ResultQueue& results);

}  // namespace torvel
