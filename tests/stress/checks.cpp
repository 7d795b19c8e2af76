#include "tests/stress/checks.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "runtime/panic.hpp"
#include "runtime/thread.hpp"
#include "tests/stress/pattern.hpp"

namespace stress {
namespace {

using namespace std::chrono_literals;

// Long enough never to fire on a loaded machine, a sanitizer build on two busy processors too;
// it only keeps a broken runtime from hanging.
constexpr auto kPatience = 2min;

thread_local bool t_creating_child = false;

torvel::JoinHandle spawn_child(std::string name, std::function<void()> body) {
  struct Creating {
    Creating() { t_creating_child = true; }
    ~Creating() { t_creating_child = false; }
    Creating(const Creating&) = delete;
    Creating& operator=(const Creating&) = delete;
  } const creating;
  return torvel::spawn(std::move(name), std::move(body));
}

// A one-shot event between threads of different checks.
class Event {
 public:
  void set() {
    {
      const std::lock_guard lock(mutex_);
      set_ = true;
    }
    changed_.notify_all();
  }
  [[nodiscard]] bool wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

// Sets the event when the scope ends, also while a failure unwinds it: by then the failure
// report has been written.
class SetOnExit {
 public:
  explicit SetOnExit(Event& event) : event_(event) {}
  ~SetOnExit() { event_.set(); }
  SetOnExit(const SetOnExit&) = delete;
  SetOnExit& operator=(const SetOnExit&) = delete;

 private:
  Event& event_;
};

Event g_meeting_started;
Event g_late_child_done;

}  // namespace

bool creating_child() {
  return t_creating_child;
}

void run_load_check(std::size_t index) {
  std::cout << load_header(index, torvel::current_thread_name());
  for (std::size_t i = 0; i < kOutLines; ++i) {
    std::cout << load_line(index, Source::Out, i);
  }
  torvel::JoinHandle child = spawn_child(load_name(index) + "-child", [index] {
    for (std::size_t i = 0; i < kMixedLines; ++i) {
      std::cout << load_line(index, Source::Child, i);
    }
  });
  for (std::size_t i = 0; i < kMixedLines; ++i) {
    std::cerr << load_line(index, Source::Err, i);
  }
  torvel::join_or_panic(child);
  if (load_fails(index)) {
    torvel::panic(load_failure_message(index), load_failure_site());
  }
}

void child_fails_unjoined() {
  std::cout << "unjoined: before\n";
  auto ended = std::make_shared<Event>();
  {
    const torvel::JoinHandle child = spawn_child("unjoined-child", [ended] {
      const SetOnExit on_exit(*ended);
      torvel::panic("child failed, nobody joins it");
    });
  }
  if (!ended->wait()) {
    torvel::panic("the unjoined child never ended");
  }
  std::cout << "unjoined: after\n";
}

void child_fails_joined() {
  std::cout << "joined: before\n";
  torvel::JoinHandle child =
      spawn_child("joined-child", [] { torvel::panic("child failed, its check joins it"); });
  torvel::join_or_panic(child);
  std::cout << "joined: not reached\n";
}

void child_outlives_check() {
  std::cout << "outlives: before\n";
  const torvel::JoinHandle child = spawn_child("late-child", [] {
    const SetOnExit on_exit(g_late_child_done);
    // Its check has delivered its result by the time the next check starts.
    if (!g_meeting_started.wait()) {
      return;
    }
    for (int i = 0; i < 100; ++i) {
      std::cout << "late child, its check has ended\n";
      std::cerr << "late child on standard error\n";
    }
    torvel::panic("late child failed after its check ended");
  });
  std::cout << "outlives: after\n";
}

void meets_late_child() {
  std::cout << "meets: before\n";
  g_meeting_started.set();
  if (!g_late_child_done.wait()) {
    torvel::panic("the late child never ended");
  }
  std::cout << "meets: after\n";
}

// In writes of 4 KiB, as a program that writes much would make them.
void writes_256_mib() {
  constexpr std::size_t kLinesPerWrite = 64;
  std::string piece;
  for (std::size_t i = 0; i < kBigLines; ++i) {
    piece += big_line(i);
    if (piece.size() == kLinesPerWrite * kLineBytes || i + 1 == kBigLines) {
      std::cout << piece;
      piece.clear();
    }
  }
}

}  // namespace stress
