// The results queue: many workers send, only the runner's thread receives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "runner/report/report.hpp"

namespace torvel {

// A check whose thread the system refused: nothing of it has run yet, and the runner decides
// where it runs now.
struct RefusedStart {
  std::size_t id = 0;
};

// What the runner's thread is woken by: a check's result, or a start that was refused.
using RunnerMessage = std::variant<CompletedCheck, RefusedStart>;

[[nodiscard]] inline std::size_t check_id(const RunnerMessage& message) {
  return std::visit([](const auto& m) { return m.id; }, message);
}

class ResultQueue {
 public:
  ResultQueue() : slots_(16) {}

  void send(CompletedCheck&& done) { post(std::move(done)); }
  void send(RefusedStart refused) { post(refused); }

  RunnerMessage receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return count_ != 0; });
    return pop(lock);
  }
  // Whether no message is waiting: a hint, since a worker may send one at any moment.
  [[nodiscard]] bool empty() {
    const std::lock_guard lock(mutex_);
    return count_ == 0;
  }

  // Waits until a message arrives or `deadline` passes.
  std::optional<RunnerMessage> receive_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_until(lock, deadline, [&] { return count_ != 0; })) {
      return std::nullopt;
    }
    return pop(lock);
  }

 private:
  template <typename Message>
  void post(Message&& message) {
    {
      std::lock_guard lock(mutex_);
      if (count_ == slots_.size()) grow();
      slots_[(head_ + count_) % slots_.size()] = std::forward<Message>(message);
      ++count_;
    }
    ready_.notify_one();
  }
  RunnerMessage pop(std::unique_lock<std::mutex>&) {
    RunnerMessage message = std::move(slots_[head_]);
    head_ = (head_ + 1) % slots_.size();
    --count_;
    return message;
  }
  // A ring that only grows, to the most messages ever waiting at once (about the worker count),
  // so that a worker sending a result does not allocate.
  void grow() {
    std::vector<RunnerMessage> bigger(2 * slots_.size());
    for (std::size_t i = 0; i < count_; ++i) {
      bigger[i] = std::move(slots_[(head_ + i) % slots_.size()]);
    }
    slots_ = std::move(bigger);
    head_ = 0;
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<RunnerMessage> slots_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace torvel
