// Running one check: on a fresh named thread with its output captured, timed when asked, its
// outcome decided, and exactly one CompletedCheck delivered to the runner's queue.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "runner/exec/hand_over.hpp"
#include "runner/exec/outcome.hpp"
#include "runner/exec/queue.hpp"
#include "runner/exec/run_list_entry.hpp"
#include "runner/options/report_settings.hpp"
#include "runner/report/report.hpp"
#include "runtime/check.hpp"
#include "runtime/stack.hpp"
#include "runtime/thread.hpp"

namespace torvel {

struct ExecConfig {
  bool no_capture = false;
  bool run_checks = true;
  std::optional<TimingOptions> timing;
  // Told of each result as it is delivered, when the run lets ending checks start the next one.
  std::shared_ptr<HandOver> hand_over;
};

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
