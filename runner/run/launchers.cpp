/*
 * Starts checks on a few starter threads, so that the thread handing them over need not wait for a
 * thread to be created. launch queues a slot with its starter, serve dequeues it and start fills
 * in a thread or a refusal; take then waits for that and empties the slot. A slot must be taken
 * before it is launched again.
 */
#include "runner/run/launchers.hpp"

#include <utility>

namespace torvel {

Launchers::Launchers(std::size_t slots, std::size_t starters, StartCheckFn start,
                     const ExecConfig& config, ResultQueue& results)
    : start_(start), config_(config), results_(results), slots_(slots), starters_(starters) {
  for (Slot& slot : slots_) {
    slot.stack = ThreadStack(default_stack_size());
  }
  for (std::size_t s = 0; s < starters_.size(); ++s) {
    Starter& starter = starters_[s];
    // The ring holds every slot that maps to this starter, so it cannot overflow while each is
    // queued once: 7 slots and 3 starters give 3, 2 and 2.
    starter.waiting.resize((slots + starters - 1 - s) / starters);
    // Plain threads: they start checks but run none, and share no capture.
    starter.thread = std::thread([this, &starter] { serve(starter); });
  }
}

Launchers::~Launchers() {
  for (Starter& starter : starters_) {
    {
      const std::lock_guard lock(starter.mutex);
      starter.stopping = true;
    }
    starter.handed_over.notify_one();
  }
  // Starters finish what is still queued before they end, so after these joins no slot changes any
  // more.
  for (Starter& starter : starters_) {
    starter.thread.join();
  }
  for (Slot& slot : slots_) {
    if (slot.thread && slot.thread->joinable()) {
      slot.thread->detach();
      slot.stack.leak();
    }
  }
}

void Launchers::launch(std::uint32_t slot, const RunListEntry& entry) {
  Slot& s = slots_[slot];
  s.entry = &entry;
  s.state.store(kHandedOver, std::memory_order_relaxed);
  Starter& starter = starters_[slot % starters_.size()];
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

void Launchers::serve(Starter& starter) {
  std::unique_lock lock(starter.mutex);
  for (;;) {
    starter.handed_over.wait(lock, [&] { return starter.count != 0 || starter.stopping; });
    // Woken with nothing queued means stopping.
    if (starter.count == 0) {
      return;
    }
    const std::uint32_t slot = starter.waiting[starter.head];
    starter.head = (starter.head + 1) % starter.waiting.size();
    --starter.count;
    // Unlocked while the thread is created, so that launch can queue more meanwhile.
    lock.unlock();
    start(slots_[slot]);
    lock.lock();
  }
}

void Launchers::start(Slot& slot) {
  const RunListEntry& entry = *slot.entry;
  std::expected<std::optional<Thread>, std::error_code> started =
      start_(entry, config_, results_, &slot.stack);
  const bool refused = !started;
  if (started) {
    slot.thread = std::move(*started);
  } else {
    slot.refusal = started.error();
  }
  // Release pairs with the acquire in take, which may empty the slot from here on; below, only
  // locals and the entry are used.
  slot.state.store(kStarted, std::memory_order_release);
  slot.state.notify_one();
  if (refused) {
    CompletedCheck announcement;
    announcement.id = entry.id;
    results_.send(std::move(announcement));
  }
}

}  // namespace torvel
