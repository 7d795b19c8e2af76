// The ending check's thread starting the next check of the run list itself, for a parallel run.
// When a check that ran long enough (start_after) has delivered its result, its thread takes the
// next check from the counter the runner takes its own from, starts it on a spare stack into the
// same slot, and leaves what it did in the slot's mailbox for the runner, which waits for that
// word after each result of a check that said it would try. The runner still joins every
// thread, calls check_start in run-list order (before the check's result) and reports in the
// order results arrive; it only does so after the fact, so the run must be one whose writer
// writes nothing when a check starts.
//
// The successor is made with what the runner's threads have: the ending thread puts back its
// signal mask, floating-point environment, processor mask, scheduling and timer slack first, and
// when one of them cannot be put back it starts nothing and the runner starts the next check.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "runner/exec/execute.hpp"
#include "runner/exec/hand_over.hpp"
#include "runner/exec/queue.hpp"
#include "runtime/stack.hpp"
#include "runtime/thread.hpp"
#include "runtime/thread_attributes.hpp"

namespace torvel {

class Successors final : public HandOver, public std::enable_shared_from_this<Successors> {
 public:
  using Clock = std::chrono::steady_clock;

  // What the ending check of a slot did once it had delivered.
  struct Decision {
    const RunListEntry* entry = nullptr;  // the successor started, or null: the runner starts one
    std::optional<Thread> thread;         // its thread; none for a skipped check
    std::error_code refusal;              // the system refused its thread
    ThreadStack* stack = nullptr;         // the spare stack it runs on, given back after joining
    Clock::time_point at;                 // when it was started
  };

  // `exec`: the run's configuration, whose hand-over each check started here is given as this
  // object, so that a check abandoned by a stop keeps it alive.
  Successors(std::span<const RunListEntry> run, std::size_t slots, const ExecConfig& exec,
             ResultQueue& results, Clock::duration start_after, bool fail_fast);

  // The next position of the run list to start, or the list's size when none is left. The runner
  // and the ending checks take from the one counter, so every check starts once, in order.
  std::size_t claim() { return next_.fetch_add(1, std::memory_order_relaxed); }
  // Before the runner starts the check in `slot`.
  void assign(const RunListEntry& entry, std::uint32_t slot);
  // After a result of the check in `slot`: what its thread did, once it has decided.
  Decision collect(std::uint32_t slot);
  // A spare stack whose thread the runner has joined.
  void give_back(ThreadStack* stack);
  // Ends the hand-overs: once it returns, no check thread reads the run list or starts a check
  // any more. The stacks of checks still running stay mapped for them.
  void close(std::span<ThreadStack* const> in_use);

  void starting(const RunListEntry& entry) noexcept override;
  void delivering(const RunListEntry& entry, bool failed) noexcept override;
  void delivered(const RunListEntry& entry) noexcept override;

 private:
  enum class Mail : std::uint8_t { Empty, Trying, Decided };
  struct Slot {
    std::mutex mutex;
    std::condition_variable changed;
    Mail mail = Mail::Empty;
    Decision decision;
    Clock::time_point started;  // when the slot's running check began, on its own thread
    bool closed = false;
  };
  ThreadStack* take_stack();

  std::span<const RunListEntry> run_;
  ExecConfig exec_;
  ResultQueue& results_;
  Clock::duration start_after_;
  bool fail_fast_;
  ThreadAttributes attributes_;  // the runner's, which its starters' threads share
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stopping_{false};   // a fail-fast failure was delivered
  std::vector<std::uint32_t> slot_of_;  // by id, written before the check's thread starts
  std::vector<Slot> slots_;
  std::mutex stacks_mutex_;
  std::vector<ThreadStack> stacks_;
  std::vector<ThreadStack*> free_stacks_;
  pthread_t runner_;  // a check run there after a refusal starts nothing
};

}  // namespace torvel
