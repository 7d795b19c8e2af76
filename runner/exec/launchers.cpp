/*
 * Starts the check threads of a parallel run and hands them back to the runner. A slot goes
 * through a cycle: launch fills in its entry and queues it with a starter, the starter creates the
 * check's thread and publishes kStarted, take collects the thread and frees the slot, and retire
 * parks the joined thread's leftovers until the next start. The slot's state is the handshake
 * between runner and starter, while a starter's mutex guards its queue and stop flag.
 */
#include "runner/exec/launchers.hpp"

#include <span>
#include <utility>

namespace torvel {

Launchers::Launchers(std::size_t slots, std::size_t starters, StartCheckFn start,
                     const ExecConfig& config, ResultQueue& results)
    : start_(start), config_(config), results_(results), slots_(slots), starters_(starters) {
  for (Slot& slot : slots_) {
    slot.stack = ThreadStack(default_stack_size());
  }
  const ThreadCreateFn create = thread_create();
  for (Starter& starter : starters_) {
    starter.waiting.resize(slots);
    starter.owner = this;
    // Plain threads: they start checks but run none, and share no capture. A system that
    // refuses one, for whatever reason, leaves the run the starters it has, or the runner's own
    // thread.
    if (create(&starter.thread, nullptr, &serve_main, &starter) != 0) break;
    ++live_;
  }
}

Launchers::~Launchers() {
  const std::span live(starters_.data(), live_);
  for (Starter& starter : live) {
    {
      const std::lock_guard lock(starter.mutex);
      starter.stopping = true;
    }
    starter.handed_over.notify_one();
  }
  for (Starter& starter : live) {
    ::pthread_join(starter.thread, nullptr);
  }
  // The starters have been joined by now, so no slot is still being started and its thread can be
  // read without waiting on the state.
  for (Slot& slot : slots_) {
    if (slot.thread && slot.thread->joinable()) {
      slot.thread->detach();
      slot.stack.leak();
    }
  }
}

void Launchers::launch(std::uint32_t slot, const RunListEntry& entry, bool here) {
  Slot& s = slots_[slot];
  s.entry = &entry;
  // Relaxed is enough here: the starter sees the entry through the mutex it takes to read its
  // queue.
  s.state.store(kHandedOver, std::memory_order_relaxed);
  if (live_ == 0 || here) {
    start(s);
    return;
  }
  // Slots are tied to starters by remainder: with 3 live starters, slots 1, 4 and 7 go to starter
  // 1.
  Starter& starter = starters_[slot % live_];
  {
    const std::lock_guard lock(starter.mutex);
    starter.waiting[(starter.head + starter.count) % starter.waiting.size()] = slot;
    ++starter.count;
  }
  starter.handed_over.notify_one();
}

Launchers::Launched Launchers::take(std::uint32_t slot) {
  Slot& s = slots_[slot];
  // A short check can deliver before its starter has returned from creating its thread.
  for (std::uint32_t state = s.state.load(std::memory_order_acquire); state != kStarted;
       state = s.state.load(std::memory_order_acquire)) {
    s.state.wait(state, std::memory_order_acquire);
  }
  Launched launched{s.entry, std::move(s.thread), std::exchange(s.refusal, {})};
  s.thread.reset();
  s.state.store(kFree, std::memory_order_relaxed);
  return launched;
}

void Launchers::retire(std::uint32_t slot, Thread::Remains remains) {
  slots_[slot].remains = std::move(remains);
}

void* Launchers::serve_main(void* starter) {
  auto& self = *static_cast<Starter*>(starter);
  self.owner->serve(self);
  return nullptr;
}

void Launchers::serve(Starter& starter) {
  std::unique_lock lock(starter.mutex);
  for (;;) {
    starter.handed_over.wait(lock, [&] { return starter.count != 0 || starter.stopping; });
    if (starter.count == 0) {
      return;
    }
    const std::uint32_t slot = starter.waiting[starter.head];
    starter.head = (starter.head + 1) % starter.waiting.size();
    --starter.count;
    lock.unlock();
    start(slots_[slot]);
    lock.lock();
  }
}

void Launchers::start(Slot& slot) {
  slot.remains.reset();
  // Bound before kStarted is stored. From then on the runner may take the slot and give it another
  // entry, so the refusal is announced from locals alone.
  const RunListEntry& entry = *slot.entry;
  std::expected<std::optional<Thread>, std::error_code> started =
      start_(entry, config_, results_, &slot.stack);
  const bool refused = !started;
  if (started) {
    slot.thread = std::move(*started);
  } else {
    slot.refusal = started.error();
  }
  // Pairs with the acquire load in take, which makes the thread or refusal written above visible
  // to the runner.
  slot.state.store(kStarted, std::memory_order_release);
  slot.state.notify_one();
  if (refused) results_.send(RefusedStart{entry.id});
}

}  // namespace torvel
