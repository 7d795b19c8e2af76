#include "runner/run/schedule.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "runner/run/record.hpp"
#include "runner/run/successors.hpp"

namespace torvel {
namespace {

using Clock = std::chrono::steady_clock;

// Starters for a parallel run: one per two slots, at most four (see launchers.hpp). A run of
// fewer than four slots has none: one starter would start its checks no sooner than the
// runner's own thread does, and would cost a thread start and a hand-over of its own.
std::size_t starters_for(std::size_t slots) {
  return slots < 4 ? 0 : std::min<std::size_t>(slots / 2, 4);
}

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
  // Checks still running are abandoned, not joined: those in the launchers' slots with them (see
  // ~Launchers), whichever thread started them, and those that ending checks started, on stacks
  // that stay mapped for them. Checks run one at a time on the runner's own stack (sequential runs
  // and benchmarks) have all been joined.
  ~Scheduler() {
    if (!successors_) return;
    std::vector<ThreadStack*> in_use;
    for (const Handed& handed : handed_) {
      if (const std::optional<Thread>& thread = handed.thread; thread && thread->joinable()) {
        in_use.push_back(handed.stack);
      }
    }
    successors_->close(in_use);
  }

  IoResult run() {
    bool stopped = false;
    IoResult ran;
    if (config_.workers <= 1) {
      ran = run_sequential(stopped);
    } else {
      // A short run list needs no more slots than it has checks, nor their stacks and starters.
      slots_ = std::clamp<std::size_t>(lists_.run.size(), 1, config_.workers);
      // Only a run list longer than its slots has successors to start.
      if (config_.hand_over && config_.start == &launch_check && lists_.run.size() > slots_) {
        successors_ = std::make_shared<Successors>(lists_.run, slots_, config_.exec, results_,
                                                   config_.hand_over_after, config_.fail_fast);
        exec_with_successors_ = config_.exec;
        exec_with_successors_.hand_over = successors_;
        exec_ = &exec_with_successors_;
        handed_.resize(slots_);
      }
      launchers_ = std::make_unique<Launchers>(slots_, starters_for(slots_), config_.start, *exec_,
                                               results_);
      for (auto slot = static_cast<std::uint32_t>(slots_); slot > 0; --slot) {
        free_slots_.push_back(slot - 1);
      }
      started_at_.resize(slots_);
      ran = run_parallel(stopped);
    }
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

  // One check at a time, started by the runner itself on the stack it keeps for that.
  IoResult run_one(const RunListEntry& entry, bool& fail_fast) {
    if (IoResult r = out_.check_start(*entry.descriptor); !r) return r;
    if (own_stack_.empty()) own_stack_ = ThreadStack(default_stack_size());
    std::expected<std::optional<Thread>, std::error_code> started =
        config_.start(entry, config_.exec, results_, &own_stack_);
    Thread thread;
    if (!started) {
      after_refusal(started.error(), entry, config_.exec, results_);
    } else if (std::optional<Thread>& here = *started; here.has_value()) {
      thread = std::move(*here);
    }
    // Only results come here: a refusal was handled above, on this thread.
    CompletedCheck done = std::get<CompletedCheck>(results_.receive());
    return receive(done, std::move(thread), fail_fast);
  }

  IoResult run_sequential(bool& stopped) {
    for (const RunListEntry& entry : lists_.run) {
      if (IoResult r = run_one(entry, stopped); !r || stopped) return r;
    }
    return {};
  }

  // The next position of the run list to start: from the counter that ending checks take their
  // successors from too, when they may.
  std::size_t claim() { return successors_ ? successors_->claim() : unclaimed_++; }

  // check_start for every position up to `index` not yet announced, in run-list order: those of
  // successors that ending checks started come first, as they were taken first.
  IoResult announce_through(std::size_t index) {
    for (; announced_ <= index; ++announced_) {
      const RunListEntry& entry = lists_.run[announced_];
      const Clock::time_point warn_at = Clock::now() + config_.warn_after;
      if (IoResult r = out_.check_start(*entry.descriptor); !r) return r;
      if (slot_of_[entry.id] == kNotRunning) slot_of_[entry.id] = kElsewhere;
      warnings_.push_back({warn_at, &entry});
    }
    return {};
  }

  IoResult run_parallel(bool& stopped) {
    std::size_t running = 0;
    bool more = true;
    // Whether the runner starts the next check itself: a replacement for a long check, when no
    // other result waits (see start_here_after). The first slots are filled by the starters.
    bool here = false;
    for (;;) {
      if (IoResult r = fill_slots(running, more, here); !r) return r;
      if (running == 0) return {};
      std::expected<RunnerMessage, std::error_code> message = wait_for_result();
      if (!message) return std::unexpected(message.error());
      if (const RefusedStart* refused = std::get_if<RefusedStart>(&*message)) {
        here = false;
        run_refused_here(refused->id);
        continue;
      }
      CompletedCheck& done = std::get<CompletedCheck>(*message);
      Ended ended = take_back(done.id);
      here = ended.ran_long;
      const bool continues = ended.successor.entry != nullptr;
      if (!continues) {
        if (ended.slot != kNotRunning) free_slots_.push_back(ended.slot);
        --running;
      }
      const IoResult recorded = receive(done, std::move(ended.thread), stopped, ended.slot);
      if (ended.spare != nullptr) successors_->give_back(ended.spare);
      if (continues) {
        // After a stop the successor is abandoned like any running check, never announced.
        const bool announce = recorded && !stopped;
        if (IoResult r = adopt(std::move(ended.successor), ended.slot, announce); !r) return r;
      }
      if (!recorded || stopped) return recorded;
    }
  }

  // Starts the next checks of the run list into the free slots, until none is free or left; the
  // first of them on the runner's own thread when `here` is set and no result waits.
  IoResult fill_slots(std::size_t& running, bool& more, bool here) {
    const std::vector<RunListEntry>& run = lists_.run;
    while (running < slots_ && more) {
      const std::size_t next = claim();
      if (next >= run.size()) {
        more = false;
        break;
      }
      const RunListEntry& entry = run[next];
      if (IoResult r = announce_through(next); !r) return r;
      const Clock::time_point now = Clock::now();
      const std::uint32_t slot = free_slots_.back();
      free_slots_.pop_back();
      slot_of_[entry.id] = slot;
      started_at_[slot] = now;
      if (successors_) successors_->assign(entry, slot);
      launchers_->launch(slot, entry, here && results_.empty());
      here = false;
      ++running;
    }
    return {};
  }

  // What the runner takes back from a check that has delivered.
  struct Ended {
    Thread thread;                     // to join
    std::uint32_t slot = kNotRunning;  // none for a check run here after a refusal
    ThreadStack* spare = nullptr;      // the stack of a check that an ending check started
    Successors::Decision successor;    // the check it started in its slot, if any
    bool ran_long = false;             // long enough for the runner to start its replacement
  };

  Ended take_back(std::size_t id) {
    Ended ended;
    // A check that was refused a thread ran here, and holds no slot any more.
    if (slot_of_[id] == kNotRunning) return ended;
    ended.slot = std::exchange(slot_of_[id], kNotRunning);
    ended.ran_long = Clock::now() - started_at_[ended.slot] >= config_.start_here_after;
    if (successors_ && handed_[ended.slot].started) {
      Handed handed = std::exchange(handed_[ended.slot], {});
      if (handed.thread) ended.thread = std::move(*handed.thread);
      ended.spare = handed.stack;
    } else {
      Launchers::Launched launched = launchers_->take(ended.slot);
      if (launched.thread) ended.thread = std::move(*launched.thread);
    }
    if (successors_) ended.successor = successors_->collect(ended.slot);
    return ended;
  }

  // A check whose starter was refused its thread runs here now, and holds no slot any more; its
  // result comes through the queue like any other.
  void run_refused_here(std::size_t id) {
    const std::uint32_t slot = std::exchange(slot_of_[id], kNotRunning);
    const Launchers::Launched launched = launchers_->take(slot);
    free_slots_.push_back(slot);
    after_refusal(launched.refusal, *launched.entry, *exec_, results_);
  }

  // The check that the ending check of `slot` started, now in that slot.
  IoResult adopt(Successors::Decision successor, std::uint32_t slot, bool announce) {
    const RunListEntry& entry = *successor.entry;
    const auto index = static_cast<std::size_t>(&entry - lists_.run.data());
    if (successor.refusal) {
      free_slots_.push_back(slot);
      successors_->give_back(successor.stack);
      if (!announce) return {};
      if (IoResult r = announce_through(index); !r) return r;
      // Refused: the check runs here now, as it would when a starter was refused.
      slot_of_[entry.id] = kNotRunning;
      after_refusal(successor.refusal, entry, *exec_, results_);
      return {};
    }
    slot_of_[entry.id] = slot;
    started_at_[slot] = successor.at;
    Handed& handed = handed_[slot];
    handed.started = true;
    if (successor.thread) {
      handed.thread = std::move(successor.thread);
      handed.stack = successor.stack;
    } else {
      successors_->give_back(successor.stack);  // a skipped check, which ran no thread
    }
    return announce ? announce_through(index) : IoResult{};
  }

  // Sleeps until a result arrives or the oldest pending warning falls due, never longer.
  std::expected<RunnerMessage, std::error_code> wait_for_result() {
    for (;;) {
      // Warnings of checks that already finished can never fire; dropping them spares a wake-up.
      while (!warnings_.empty() && !running(warnings_.front().entry->id)) warnings_.pop_front();
      if (warnings_.empty()) return results_.receive();
      std::optional<RunnerMessage> done = results_.receive_until(warnings_.front().at);
      // A check that has delivered is no longer running, so it cannot be warned about any more.
      const std::size_t delivered = done ? check_id(*done) : lists_.size();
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

  // `slot`: the launchers' slot the thread ran in, which its remains go back to.
  IoResult receive(CompletedCheck& done, Thread thread, bool& fail_fast,
                   std::uint32_t slot = kNotRunning) {
    if (thread.joinable()) {
      Thread::Remains remains;
      if (thread.join(remains) && done.outcome.kind == CheckOutcome::Kind::Ok) {
        done.outcome = {
            CheckOutcome::Kind::FailedWithMessage, "panicked after reporting success", {}};
      }
      if (slot != kNotRunning) launchers_->retire(slot, std::move(remains));
    }
    fail_fast = config_.fail_fast && done.outcome.is_failure();
    return record_result(done, out_, state_);
  }

  const RunLists& lists_;
  const ScheduleConfig& config_;
  ReportFormatter& out_;
  RunState& state_;
  ResultQueue& results_;
  // Only the running checks hold a slot, so a long run list costs a number per check.
  static constexpr std::uint32_t kNotRunning = UINT32_MAX;
  // Started by an ending check, whose slot the runner learns at that check's result.
  static constexpr std::uint32_t kElsewhere = UINT32_MAX - 1;
  std::vector<std::uint32_t> slot_of_;  // by id: started and not yet delivered, or kNotRunning
  std::size_t slots_ = 0;  // parallel runs: at most the workers, at most the run list's checks
  std::vector<std::uint32_t> free_slots_;
  std::vector<Clock::time_point> started_at_;  // by slot: when its check was handed over
  std::deque<Warning> warnings_;
  std::size_t unclaimed_ = 0;  // the next position to start, without successors
  std::size_t announced_ = 0;  // positions up to this one have had their check_start
  // With successors: what the runs' checks are started with, and per slot what an ending check
  // started in it.
  struct Handed {
    bool started = false;
    std::optional<Thread> thread;
    ThreadStack* stack = nullptr;
  };
  std::shared_ptr<Successors> successors_;
  std::vector<Handed> handed_;
  ExecConfig exec_with_successors_;  // read by the starters until they end
  const ExecConfig* exec_ = &config_.exec;
  std::unique_ptr<Launchers> launchers_;  // parallel runs only
  // For the checks the runner starts itself, one at a time: sequential runs and benchmarks. It
  // has joined each of them before the next starts.
  ThreadStack own_stack_;
};

}  // namespace

IoResult run_scheduled(const RunLists& lists, const ScheduleConfig& config, ReportFormatter& out,
                       RunState& state, ResultQueue& results) {
  Scheduler scheduler(lists, config, out, state, results);
  return scheduler.run();
}

}  // namespace torvel
