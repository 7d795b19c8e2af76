// The worker process of a guarded run: the ordinary scheduler over the checks its guard hands it,
// with a writer that sends each event to the guard instead of reporting it, and last words that
// go to the guard too, headed by the dying check's name and the cause.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/exec/run_list_entry.hpp"
#include "runner/run/schedule.hpp"

namespace torvel {

struct WorkerPlan {
  std::vector<const RunListEntry*> run;         // in this order, `workers` at a time
  std::vector<const RunListEntry*> benchmarks;  // then these, one at a time
  std::size_t workers = 1;
  // Each event goes to the guard before the worker goes on, so that the guard always knows
  // which check was running: for runs one at a time that must find the check that ends them.
  bool at_once = false;
};

// The worker's ends of its pipes to the guard.
struct WorkerPipes {
  int events = -1;  // writing
  int words = -1;   // writing
  int acks = -1;    // reading, without capture only: the guard has written a check's start
  int limits = -1;  // reading, with a time limit only: the check past it (guard_overdue.hpp)
};

// Runs in the child just forked: arms the runtime, runs the plan and ends the process.
[[noreturn]] void run_worker(const WorkerPlan& plan, const ScheduleConfig& config,
                             WorkerPipes pipes);

}  // namespace torvel
