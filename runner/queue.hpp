// The results queue: many workers send, only the runner's thread receives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "runner/report.hpp"

namespace torvel {

class ResultQueue {
 public:
  void send(CompletedCheck done) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(done));
    }
    ready_.notify_one();
  }
  CompletedCheck receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !items_.empty(); });
    return pop(lock);
  }
  // Waits until a result arrives or `deadline` passes.
  std::optional<CompletedCheck> receive_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_until(lock, deadline, [&] { return !items_.empty(); })) {
      return std::nullopt;
    }
    return pop(lock);
  }

 private:
  CompletedCheck pop(std::unique_lock<std::mutex>&) {
    CompletedCheck done = std::move(items_.front());
    items_.pop_front();
    return done;
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<CompletedCheck> items_;
};

}  // namespace torvel
