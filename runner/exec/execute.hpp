// Running one check: on a fresh named thread with its output captured, timed when asked, its
// outcome decided, and exactly one CompletedCheck delivered to the runner's queue.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "runner/exec/outcome.hpp"
#include "runner/exec/queue.hpp"
#include "runner/exec/run_list_entry.hpp"
#include "runner/options/options.hpp"
#include "runner/report/report.hpp"
#include "runtime/check.hpp"
#include "runtime/thread.hpp"

namespace torvel {

struct ExecConfig {
  bool no_capture = false;
  bool run_checks = true;
  std::optional<TimingOptions> timing;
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

}  // namespace torvel
