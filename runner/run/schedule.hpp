// Scheduling: the run list one check at a time or up to N at once, the running-long warnings
// of a parallel run, fail-fast, and the benchmark list after it.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "runner/exec/execute.hpp"
#include "runner/exec/launchers.hpp"
#include "runner/exec/queue.hpp"
#include "runner/report/report.hpp"
#include "runner/report/time_bounds.hpp"
#include "runner/run/select.hpp"

namespace torvel {

struct ScheduleConfig {
  std::size_t workers = 1;  // 1: sequential, no warnings
  bool fail_fast = false;
  ExecConfig exec;
  // How long a check of a parallel run may run before its one check_timeout.
  std::chrono::steady_clock::duration warn_after = kRunningLongAfter;
  // A check that ran at least this long is replaced by the runner's own thread when no other
  // result is waiting: the runner is awake and idle, while handing the start to a starter would
  // add the starter's wake-up to the time the slot stands empty. Shorter checks come faster than
  // one thread can start them, and the starters start them side by side.
  std::chrono::steady_clock::duration start_here_after = std::chrono::microseconds(500);
  StartCheckFn start = &launch_check;
  // Whether the thread of a check that ran hand_over_after or longer may start the next check
  // itself (successors.hpp): only for a writer that writes nothing when a check starts, since
  // the runner then calls check_start after the fact. Below about a tenth of a millisecond,
  // checks end faster than their threads can start each other without waiting on each other in
  // the kernel's thread creation, and the starters do better.
  bool hand_over = false;
  std::chrono::steady_clock::duration hand_over_after = std::chrono::microseconds(100);
};

// Runs the run list, then the benchmark list one at a time, recording every result. Returns the
// first I/O error. Checks still running when it returns (a fail-fast stop or an I/O error) are
// abandoned, not waited for: their threads are detached, so `results` must outlive them.
IoResult run_scheduled(const RunLists& lists, const ScheduleConfig& config, ReportFormatter& out,
                       RunState& state, ResultQueue& results);

}  // namespace torvel
