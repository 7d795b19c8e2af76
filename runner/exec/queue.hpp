// The results queue: many workers send, only the runner's thread receives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "runner/report/report.hpp"

namespace torvel {

class ResultQueue {
 public:
  ResultQueue() : slots_(16) {}

  void send(CompletedCheck&& done) {
    {
      std::lock_guard lock(mutex_);
      if (count_ == slots_.size()) grow();
      slots_[(head_ + count_) % slots_.size()] = std::move(done);
      ++count_;
    }
    ready_.notify_one();
  }
  CompletedCheck receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return count_ != 0; });
    return pop(lock);
  }
  // Whether no result is waiting: a hint, since a worker may send one at any moment.
  [[nodiscard]] bool empty() {
    const std::lock_guard lock(mutex_);
    return count_ == 0;
  }

  // Waits until a result arrives or `deadline` passes.
  std::optional<CompletedCheck> receive_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_until(lock, deadline, [&] { return count_ != 0; })) {
      return std::nullopt;
    }
    return pop(lock);
  }

 private:
  CompletedCheck pop(std::unique_lock<std::mutex>&) {
    CompletedCheck done = std::move(slots_[head_]);
    head_ = (head_ + 1) % slots_.size();
    --count_;
    return done;
  }
  // A ring that only grows, to the most results ever waiting at once (about the worker count),
  // so that a worker sending a result does not allocate.
  void grow() {
    std::vector<CompletedCheck> bigger(2 * slots_.size());
    for (std::size_t i = 0; i < count_; ++i) {
      bigger[i] = std::move(slots_[(head_ + i) % slots_.size()]);
    }
    slots_ = std::move(bigger);
    head_ = 0;
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<CompletedCheck> slots_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace torvel
