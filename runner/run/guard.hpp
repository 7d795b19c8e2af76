// A guarded run: the process the user started becomes the guard, and the checks run in worker
// processes forked from it before it has any thread. The guard keeps the one report writer; a
// worker runs the ordinary scheduler and sends each check's start and result over a pipe. When a
// check ends its worker (a fatal signal, abort, terminate, exit, a failure during a failure, or
// the time limit), the guard reports that check as failed with the output it had captured, runs
// the checks that were running beside it again in a new worker, then the ones not yet started.
// An end that no check claims (the worker killed from outside) has the checks that were running
// run one at a time, which finds the one that ends the process.
#pragma once

#include <cstddef>

#include "runner/report/report.hpp"
#include "runner/run/guard_setting.hpp"
#include "runner/run/schedule.hpp"
#include "runner/run/select.hpp"

namespace torvel {

// In place of run_scheduled. Returns the first I/O error, or the failure to start a worker.
IoResult run_guarded(const RunLists& lists, const ScheduleConfig& config, ReportFormatter& out,
                     RunState& state, const GuardSetting& setting);

// Waits for the workers that finished and were left to end while the guard reported: called once
// the reports are out, so that their exit overlaps the writing of the summary.
void reap_guarded_workers();

// Threads of checks that failed after their check had ended, in the guarded run's workers.
[[nodiscard]] std::size_t guarded_late_failures();

}  // namespace torvel
