#include "runner/run/schedule.hpp"

#include <cstdint>
#include <deque>
#include <expected>
#include <utility>
#include <vector>

#include "runner/run/record.hpp"

namespace torvel {
namespace {

using Clock = std::chrono::steady_clock;

class Scheduler {
 public:
  Scheduler(const RunLists& lists, const ScheduleConfig& config, ReportFormatter& out,
            RunState& state, ResultQueue& results)
      : lists_(lists),
        config_(config),
        out_(out),
        state_(state),
        results_(results),
        slot_of_(lists.size(), kNotRunning) {}

  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Abandoned checks end with the process; their threads must not be joined or destroyed here.
  ~Scheduler() {
    for (Thread& t : threads_) {
      if (t.joinable()) t.detach();
    }
  }

  IoResult run() {
    bool stopped = false;
    const IoResult ran = config_.workers <= 1 ? run_sequential(stopped) : run_parallel(stopped);
    if (!ran || stopped) return ran;
    // Benchmarks measure best alone, and a failing one does not stop the others.
    for (const RunListEntry& entry : lists_.benchmarks) {
      bool failed = false;
      if (IoResult r = run_one(entry, failed); !r) return r;
    }
    return {};
  }

 private:
  struct Warning {
    Clock::time_point at;
    const RunListEntry* entry;
  };

  [[nodiscard]] bool running(std::size_t id) const { return slot_of_[id] != kNotRunning; }

  void start(const RunListEntry& entry) {
    std::optional<Thread> thread = config_.start(entry, config_.exec, results_);
    std::uint32_t slot = 0;
    if (free_slots_.empty()) {
      slot = static_cast<std::uint32_t>(threads_.size());
      threads_.emplace_back();
    } else {
      slot = free_slots_.back();
      free_slots_.pop_back();
    }
    if (thread) threads_[slot] = std::move(*thread);
    slot_of_[entry.id] = slot;
  }

  // The thread of a check that has delivered, its slot given back; empty when it ran without one.
  Thread finish(std::size_t id) {
    const std::uint32_t slot = std::exchange(slot_of_[id], kNotRunning);
    if (slot == kNotRunning) return {};
    free_slots_.push_back(slot);
    return std::move(threads_[slot]);
  }

  IoResult run_one(const RunListEntry& entry, bool& fail_fast) {
    if (IoResult r = out_.check_start(*entry.descriptor); !r) return r;
    start(entry);
    CompletedCheck done = results_.receive();
    return receive(done, fail_fast);
  }

  IoResult run_sequential(bool& stopped) {
    for (const RunListEntry& entry : lists_.run) {
      if (IoResult r = run_one(entry, stopped); !r || stopped) return r;
    }
    return {};
  }

  IoResult run_parallel(bool& stopped) {
    const std::vector<RunListEntry>& run = lists_.run;
    std::size_t next = 0;
    std::size_t running = 0;
    while (running > 0 || next < run.size()) {
      while (running < config_.workers && next < run.size()) {
        const RunListEntry& entry = run[next++];
        const Clock::time_point warn_at = Clock::now() + config_.warn_after;
        if (IoResult r = out_.check_start(*entry.descriptor); !r) return r;
        start(entry);
        ++running;
        warnings_.push_back({warn_at, &entry});
      }
      std::expected<CompletedCheck, std::error_code> done = wait_for_result();
      if (!done) return std::unexpected(done.error());
      --running;
      if (IoResult r = receive(*done, stopped); !r || stopped) return r;
    }
    return {};
  }

  // Sleeps until a result arrives or the oldest pending warning falls due, never longer.
  std::expected<CompletedCheck, std::error_code> wait_for_result() {
    for (;;) {
      // Warnings of checks that already finished can never fire; dropping them spares a wake-up.
      while (!warnings_.empty() && !running(warnings_.front().entry->id)) warnings_.pop_front();
      if (warnings_.empty()) return results_.receive();
      std::optional<CompletedCheck> done = results_.receive_until(warnings_.front().at);
      // A check that has delivered is no longer running, so it cannot be warned about any more.
      const std::size_t delivered = done ? done->id : lists_.size();
      const Clock::time_point now = Clock::now();
      while (!warnings_.empty() && warnings_.front().at <= now) {
        const RunListEntry& entry = *warnings_.front().entry;
        warnings_.pop_front();
        if (!running(entry.id) || entry.id == delivered) continue;
        if (IoResult r = out_.check_timeout(*entry.descriptor); !r) {
          return std::unexpected(r.error());
        }
      }
      if (done) return std::move(*done);
    }
  }

  IoResult receive(CompletedCheck& done, bool& fail_fast) {
    if (Thread thread = finish(done.id); thread.joinable()) {
      if (thread.join() && done.outcome.kind == CheckOutcome::Kind::Ok) {
        done.outcome = {
            CheckOutcome::Kind::FailedWithMessage, "panicked after reporting success", {}};
      }
    }
    fail_fast = config_.fail_fast && done.outcome.is_failure();
    return record_result(done, out_, state_);
  }

  const RunLists& lists_;
  const ScheduleConfig& config_;
  ReportFormatter& out_;
  RunState& state_;
  ResultQueue& results_;
  // Only the running checks hold a thread slot, so a long run list costs a number per check.
  static constexpr std::uint32_t kNotRunning = UINT32_MAX;
  std::vector<std::uint32_t> slot_of_;  // by id: started and not yet delivered, or kNotRunning
  std::vector<Thread> threads_;         // by slot; empty for checks that run without a thread
  std::vector<std::uint32_t> free_slots_;
  std::deque<Warning> warnings_;
};

}  // namespace

IoResult run_scheduled(const RunLists& lists, const ScheduleConfig& config, ReportFormatter& out,
                       RunState& state, ResultQueue& results) {
  Scheduler scheduler(lists, config, out, state, results);
  return scheduler.run();
}

}  // namespace torvel
