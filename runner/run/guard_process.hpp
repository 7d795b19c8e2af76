// The worker process as the guard sees it: forked with its two pipes, watched through a process
// descriptor, ended and reaped; and the guard's handling of the signals that a user sends to the
// process they started.
#pragma once

#include <sys/types.h>

#include <expected>
#include <optional>
#include <system_error>

#include "runner/run/guard_worker.hpp"

namespace torvel {

class WorkerProcess {
 public:
  // Forks a worker that runs `plan` and ends. The guard must have no other thread.
  static std::expected<WorkerProcess, std::error_code> start(const WorkerPlan& plan,
                                                             const ScheduleConfig& config,
                                                             bool time_limit);
  WorkerProcess(WorkerProcess&& other) noexcept;
  WorkerProcess& operator=(WorkerProcess&&) = delete;
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;
  // Ends and reaps a worker still running.
  ~WorkerProcess();

  [[nodiscard]] int events() const { return events_; }  // non-blocking reading ends
  [[nodiscard]] int words() const { return words_; }
  // Without capture: the writing end of the guard's answers to each start; -1 otherwise.
  [[nodiscard]] int acks() const { return acks_; }
  // With a time limit: the writing end of the requests for an overdue check's last words.
  [[nodiscard]] int limits() const { return limits_; }
  // Readable once the worker has ended; -1 where the system has no process descriptors, in which
  // case the end of both pipes stands for the worker's end.
  [[nodiscard]] int ended() const { return pidfd_; }

  // Reaps the worker, which has ended or is about to; its wait status.
  int reap();
  // Ends the worker at once and reaps it.
  int kill_and_reap();
  // Leaves a worker that has finished to end by itself while the guard goes on; its exit costs
  // the guard no wait until reap_ended_workers.
  void let_end();

 private:
  WorkerProcess() = default;
  pid_t pid_ = -1;
  int events_ = -1;
  int words_ = -1;
  int acks_ = -1;
  int limits_ = -1;
  int pidfd_ = -1;
  std::optional<int> status_;
};

// Waits for the workers left to end by themselves.
void reap_ended_workers();

// SIGINT, SIGTERM and SIGHUP end the worker, then the guard by the same signal; SIGTSTP stops the
// worker with the guard, and continuing the guard continues it.
void install_guard_signals();

}  // namespace torvel
