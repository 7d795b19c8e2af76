#include "runner/schedule.hpp"

#include <deque>
#include <expected>
#include <utility>
#include <vector>

#include "runner/record.hpp"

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
        threads_(lists.size()),
        running_(lists.size(), 0) {}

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

  void start(const RunListEntry& entry) {
    std::optional<Thread> thread = config_.start(entry, config_.exec, results_);
    if (thread) threads_[entry.id] = std::move(*thread);
  }

  IoResult run_one(const RunListEntry& entry, bool& fail_fast) {
    if (IoResult r = out_.check_start(entry.descriptor); !r) return r;
    start(entry);
    return receive(results_.receive(), fail_fast);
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
        if (IoResult r = out_.check_start(entry.descriptor); !r) return r;
        start(entry);
        running_[entry.id] = 1;
        ++running;
        warnings_.push_back({warn_at, &entry});
      }
      std::expected<CompletedCheck, std::error_code> done = wait_for_result();
      if (!done) return std::unexpected(done.error());
      --running;
      if (IoResult r = receive(std::move(*done), stopped); !r || stopped) return r;
    }
    return {};
  }

  // Sleeps until a result arrives or the oldest pending warning falls due, never longer.
  std::expected<CompletedCheck, std::error_code> wait_for_result() {
    for (;;) {
      // Warnings of checks that already finished can never fire; dropping them spares a wake-up.
      while (!warnings_.empty() && !running_[warnings_.front().entry->id]) warnings_.pop_front();
      if (warnings_.empty()) return results_.receive();
      std::optional<CompletedCheck> done = results_.receive_until(warnings_.front().at);
      // A check that has delivered is no longer running, so it cannot be warned about any more.
      if (done) running_[done->id] = 0;
      const Clock::time_point now = Clock::now();
      while (!warnings_.empty() && warnings_.front().at <= now) {
        const RunListEntry& entry = *warnings_.front().entry;
        warnings_.pop_front();
        if (!running_[entry.id]) continue;
        if (IoResult r = out_.check_timeout(entry.descriptor); !r) {
          return std::unexpected(r.error());
        }
      }
      if (done) return std::move(*done);
    }
  }

  IoResult receive(CompletedCheck done, bool& fail_fast) {
    running_[done.id] = 0;
    if (Thread& thread = threads_[done.id]; thread.joinable()) {
      const bool panicked = thread.join();
      if (panicked && done.outcome.kind == CheckOutcome::Kind::Ok) {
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
  std::vector<Thread> threads_;  // by id; empty for checks that ran without a thread
  std::vector<char> running_;    // by id: started and not yet delivered
  std::deque<Warning> warnings_;
};

}  // namespace

IoResult run_scheduled(const RunLists& lists, const ScheduleConfig& config, ReportFormatter& out,
                       RunState& state, ResultQueue& results) {
  Scheduler scheduler(lists, config, out, state, results);
  return scheduler.run();
}

}  // namespace torvel
