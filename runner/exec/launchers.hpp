// The threads that start check threads for a parallel run. Starting a thread costs its starter
// tens of microseconds in the kernel, more than a short check takes, so one starter would leave
// most processors idle; a few starters, each owning some of the run's slots, keep them busy.
// Every thread start and end takes locks the process's threads share in the kernel (its signal
// state among them), so beyond about four starters they wait on each other there and spend more
// processor time than they save.
//
// Each slot has a stack of its own, made once and reused only after the runner has joined the
// thread that ran on it, so a slot never holds more than one check thread.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "runner/exec/execute.hpp"
#include "runner/exec/queue.hpp"
#include "runtime/stack.hpp"
#include "runtime/thread.hpp"

namespace torvel {

// How a check is started: launch_check in a real run.
using StartCheckFn = std::expected<std::optional<Thread>, std::error_code> (*)(
    const RunListEntry& entry, const ExecConfig& config, ResultQueue& results,
    const ThreadStack* stack);

class Launchers {
 public:
  // What starting a slot's check gave: its thread (none for a skipped check), or the refusal.
  struct Launched {
    const RunListEntry* entry = nullptr;
    std::optional<Thread> thread;
    std::error_code refusal;
  };

  // Up to `starters` threads for `slots` slots. With none (a short run, or a system that refuses
  // even the starters a thread), the runner's own thread starts each check in launch(). A refused
  // check thread is announced on `results` by a RefusedStart; the runner then calls take().
  Launchers(std::size_t slots, std::size_t starters, StartCheckFn start, const ExecConfig& config,
            ResultQueue& results);
  Launchers(const Launchers&) = delete;
  Launchers& operator=(const Launchers&) = delete;
  // Starts what was handed over, then ends the starters. Checks never taken are abandoned: their
  // threads are detached and their stacks stay mapped until the process ends.
  ~Launchers();

  // Hands the check to the starter of `slot`, which must be free, or starts it on the calling
  // thread when `here` is set or the run has no starters.
  void launch(std::uint32_t slot, const RunListEntry& entry, bool here = false);
  // Waits until the slot's check has been started and frees the slot.
  Launched take(std::uint32_t slot);
  // Leaves what the slot's joined thread left for whoever starts the slot's next check to free
  // first: usually the starter that made it, where the next check's allocations reuse it without
  // reaching into another thread's memory pool.
  void retire(std::uint32_t slot, Thread::Remains remains);

 private:
  // A slot's state, in the 32 bits that waiting on an atomic handles best.
  static constexpr std::uint32_t kFree = 0;
  static constexpr std::uint32_t kHandedOver = 1;
  static constexpr std::uint32_t kStarted = 2;
  struct Slot {
    ThreadStack stack;
    std::atomic<std::uint32_t> state{kFree};
    // Written by the runner before the hand-over and by the starter before kStarted.
    const RunListEntry* entry = nullptr;
    std::optional<Thread> thread;
    std::error_code refusal;
    // Written by the runner while the slot is free, freed by the starter at the next hand-over.
    Thread::Remains remains;
  };
  // A slot has at most one hand-over waiting, so a ring as long as the run's slots never
  // overflows, however many starters the system let the run have.
  struct Starter {
    std::mutex mutex;
    std::condition_variable handed_over;
    std::vector<std::uint32_t> waiting;
    std::size_t head = 0;
    std::size_t count = 0;
    bool stopping = false;
    Launchers* owner = nullptr;
    pthread_t thread{};
  };

  static void* serve_main(void* starter);
  void serve(Starter& starter);
  void start(Slot& slot);

  StartCheckFn start_;
  const ExecConfig& config_;
  ResultQueue& results_;
  std::vector<Slot> slots_;
  std::vector<Starter> starters_;
  std::size_t live_ = 0;  // the starters whose thread the system made, the first ones
};

}  // namespace torvel
