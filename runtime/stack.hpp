// Thread stacks that the runner makes once and hands to one fresh thread after another. A stack
// the system makes for each thread is given back at the thread's exit in a way that flushes the
// address translations of every processor running the process; a supplied one is not.
#pragma once

#include <cstddef>

namespace torvel {

// A stack of `size` usable bytes (rounded up to whole pages) with a no-access guard page below
// it. Empty when the system has no memory to map for it; the thread then gets a system stack.
// The owner reuses it only after joining the thread that ran on it, and must leave it mapped
// while an abandoned thread may still run on it.
class ThreadStack {
 public:
  ThreadStack() = default;
  explicit ThreadStack(std::size_t size);
  ThreadStack(ThreadStack&& other) noexcept;
  ThreadStack& operator=(ThreadStack&& other) noexcept;
  ThreadStack(const ThreadStack&) = delete;
  ThreadStack& operator=(const ThreadStack&) = delete;
  ~ThreadStack();

  [[nodiscard]] bool empty() const { return mapping_ == nullptr; }
  // The lowest usable byte, just above the guard page.
  [[nodiscard]] void* base() const;
  [[nodiscard]] std::size_t size() const { return size_; }
  // Gives up the mapping without unmapping it: for a stack an abandoned thread still runs on.
  void leak();

 private:
  void* mapping_ = nullptr;
  std::size_t size_ = 0;  // usable bytes, guard page excluded
  std::size_t guard_ = 0;
};

}  // namespace torvel
