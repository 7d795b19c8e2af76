// Checks for the scheduler tests whose behaviour their name gives, started on plain threads:
//   pass…    delivers Ok at once           fail…   delivers Failed with output "out of {name}\n"
//   hold…    waits until released, then Ok  timed…  delivers Ok with a 1.2 ms duration
//   skip…    delivers Ignored
// Their threads are not the runtime's, so the scheduler finds nothing to join for them.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "runner/exec/execute.hpp"
#include "runner/exec/queue.hpp"

namespace torvel::testing {

class FakeChecks {
 public:
  // Never destroyed: a thread that outlives a test still finds it.
  static FakeChecks& get() {
    static FakeChecks& instance = *new FakeChecks;
    return instance;
  }

  static std::expected<std::optional<Thread>, std::error_code> start(const RunListEntry& entry,
                                                                     const ExecConfig&,
                                                                     ResultQueue& results,
                                                                     const ThreadStack*) {
    FakeChecks& self = get();
    {
      std::lock_guard lock(self.mutex_);
      ++self.live_;
    }
    std::thread([&self, &results, entry] { self.body(entry, results); }).detach();
    return std::optional<Thread>();
  }

  void release(std::string_view name) {
    {
      std::lock_guard lock(mutex_);
      released_.emplace(name);
    }
    changed_.notify_all();
  }

  // Waits until the check of that name has put its result into the queue.
  void wait_delivered(std::string_view name) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return delivered_.contains(name); });
  }

  // Highest number of checks that were running at once since the last reset.
  int max_running() {
    std::lock_guard lock(mutex_);
    return max_running_;
  }

  // Releases every held check and waits until every fake thread has delivered and ended, so
  // that no thread touches a test's queue after the test.
  void finish() {
    std::unique_lock lock(mutex_);
    release_all_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return live_ == 0; });
    release_all_ = false;
    released_.clear();
    delivered_.clear();
    max_running_ = 0;
  }

 private:
  void body(const RunListEntry& entry, ResultQueue& results) {
    const std::string_view name = entry.descriptor->name;
    {
      std::unique_lock lock(mutex_);
      max_running_ = std::max(max_running_, ++running_);
      if (name.starts_with("hold")) {
        changed_.wait(lock, [&] { return release_all_ || released_.contains(name); });
      }
      --running_;
    }
    CompletedCheck done;
    done.id = entry.id;
    done.descriptor = entry.descriptor;
    if (name.starts_with("fail")) {
      done.outcome.kind = CheckOutcome::Kind::Failed;
      done.captured_output = "out of " + std::string(name) + "\n";
    } else if (name.starts_with("skip")) {
      done.outcome.kind = CheckOutcome::Kind::Ignored;
    } else if (name.starts_with("timed")) {
      done.duration = std::chrono::microseconds(1200);
    }
    results.send(std::move(done));
    {
      std::lock_guard lock(mutex_);
      delivered_.emplace(name);
      --live_;
    }
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string, std::less<>> released_;
  std::set<std::string, std::less<>> delivered_;
  bool release_all_ = false;
  int live_ = 0;
  int running_ = 0;
  int max_running_ = 0;
};

}  // namespace torvel::testing
