#include "runner/run/successors.hpp"

#include <utility>

namespace torvel {

Successors::Successors(std::span<const RunListEntry> run, std::size_t slots, const ExecConfig& exec,
                       ResultQueue& results, Clock::duration start_after, bool fail_fast)
    : run_(run),
      exec_(exec),  // its hand-over is set as each successor starts
      results_(results),
      start_after_(start_after),
      fail_fast_(fail_fast),
      attributes_(ThreadAttributes::of_this_thread()),
      slot_of_(run.size()),
      slots_(slots),
      stacks_(2 * slots),
      runner_(::pthread_self()) {
  // Two spares a slot: a successor's own successor needs one while the runner has not yet joined
  // the thread before it. Reserved, not committed, until a successor runs on them.
  free_stacks_.reserve(stacks_.size());
  for (ThreadStack& stack : stacks_) {
    stack = ThreadStack(default_stack_size());
    if (!stack.empty()) free_stacks_.push_back(&stack);
  }
}

void Successors::assign(const RunListEntry& entry, std::uint32_t slot) {
  slot_of_[entry.id] = slot;
}

// A check is measured from its own thread's start: the time it waited for a starter is not its
// own, and counting it would let checks too short to gain anything start their successors.
void Successors::starting(const RunListEntry& entry) noexcept {
  slots_[slot_of_[entry.id]].started = Clock::now();
}

Successors::Decision Successors::collect(std::uint32_t slot) {
  Slot& s = slots_[slot];
  std::unique_lock lock(s.mutex);
  if (s.mail == Mail::Empty) return {};
  s.changed.wait(lock, [&] { return s.mail == Mail::Decided; });
  Decision decision = std::exchange(s.decision, {});
  s.mail = Mail::Empty;
  lock.unlock();
  // The slot's new check may be waiting to say that it will try too.
  s.changed.notify_all();
  return decision;
}

void Successors::give_back(ThreadStack* stack) {
  const std::lock_guard lock(stacks_mutex_);
  free_stacks_.push_back(stack);
}

ThreadStack* Successors::take_stack() {
  const std::lock_guard lock(stacks_mutex_);
  if (free_stacks_.empty()) return nullptr;
  ThreadStack* stack = free_stacks_.back();
  free_stacks_.pop_back();
  return stack;
}

void Successors::close(std::span<ThreadStack* const> in_use) {
  for (Slot& s : slots_) {
    {
      const std::lock_guard lock(s.mutex);
      s.closed = true;
    }
    s.changed.notify_all();
  }
  // Threads of abandoned checks may still run on these; the rest go with this object.
  for (ThreadStack* stack : in_use) {
    if (stack != nullptr) stack->leak();
  }
}

void Successors::delivering(const RunListEntry& entry, bool failed) noexcept {
  if (failed && fail_fast_) {
    // No check starts after a failure that stops the run.
    stopping_.store(true, std::memory_order_relaxed);
    return;
  }
  if (::pthread_equal(::pthread_self(), runner_) != 0) return;
  const std::uint32_t slot = slot_of_[entry.id];
  Slot& s = slots_[slot];
  if (Clock::now() - s.started < start_after_ || stopping_.load(std::memory_order_relaxed) ||
      next_.load(std::memory_order_relaxed) >= run_.size()) {
    return;
  }
  std::unique_lock lock(s.mutex);
  // The runner collects the decision of the check before this one first.
  s.changed.wait(lock, [&] { return s.mail == Mail::Empty || s.closed; });
  if (!s.closed) s.mail = Mail::Trying;
}

void Successors::delivered(const RunListEntry& entry) noexcept {
  const std::uint32_t slot = slot_of_[entry.id];
  Slot& s = slots_[slot];
  std::unique_lock lock(s.mutex);
  if (s.mail != Mail::Trying) return;
  // Held while starting: the runner waits for this decision anyway, and close() for this lock.
  Decision decision;
  if (!s.closed && !stopping_.load(std::memory_order_relaxed) && attributes_.restore()) {
    if (ThreadStack* stack = take_stack()) {
      const std::size_t next = claim();
      if (next < run_.size()) {
        const RunListEntry& successor = run_[next];
        decision.at = Clock::now();
        assign(successor, slot);
        decision.entry = &successor;
        decision.stack = stack;
        ExecConfig config = exec_;
        config.hand_over = shared_from_this();
        std::expected<std::optional<Thread>, std::error_code> started =
            launch_check(successor, config, results_, stack);
        if (started) {
          decision.thread = std::move(*started);
        } else {
          decision.refusal = started.error();
        }
      } else {
        give_back(stack);
      }
    }
  }
  s.decision = std::move(decision);
  s.mail = Mail::Decided;
  lock.unlock();
  s.changed.notify_all();
}

}  // namespace torvel
