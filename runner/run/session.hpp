// The two modes once the report writer exists: listing the selected checks, and running them from
// selection to run_finish.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <system_error>

#include "runner/exec/queue.hpp"
#include "runner/options/options.hpp"
#include "runner/report/report.hpp"
#include "runner/report/time_bounds.hpp"
#include "runner/run/schedule.hpp"
#include "runner/run/select.hpp"
#include "runtime/check.hpp"

namespace torvel {

// Creates the log (when asked), then discovery_start, one check_discovered and log line per
// selected check, and discovery_finish. Returns the first I/O error.
IoResult list_checks(std::span<const CheckDescriptor> checks, const RunOptions& options,
                     ReportFormatter& out);

struct RunSetup {
  std::size_t workers = 1;
  std::chrono::steady_clock::duration warn_after = kRunningLongAfter;
  StartCheckFn start = &launch_check;
  std::optional<Shard> shard;  // only this shard's share of the selection runs
  // Runs the lists in place of run_scheduled: a guarded run's workers (runner/run/guard.hpp).
  std::function<IoResult(const RunLists&, const ScheduleConfig&, ReportFormatter&, RunState&)>
      schedule;
};

// Creates the RunState and the log, selects (this shard's share), calls run_start, shuffles, runs
// every check and calls run_finish. Returns the run's success flag or the first I/O error;
// `results` must outlive the checks that a fail-fast stop or an I/O error abandons.
std::expected<bool, std::error_code> run_checks(std::span<const CheckDescriptor> checks,
                                                const RunOptions& options, ReportFormatter& out,
                                                const RunSetup& setup, ResultQueue& results);

}  // namespace torvel
