// Named threads. torvel::spawn() starts a joinable thread that shares the caller's capture buffer
// and carries a failure of the child back to whoever joins it. start_thread() is the primitive the
// check runner uses for check threads.
//
// Threads a check starts any other way (std::thread, std::jthread, std::async, a pool, or
// pthread_create itself) are adopted too: thread creation is interposed for the whole process, so
// such a thread shares the check's capture, is "<unnamed>" in failure reports, and a failure that
// ends it is reported in the check's output and fails the check when the check ends. Such a
// thread that outlives its check and fails after the check has ended can no longer fail it: its
// report and a line naming the check go to standard error, and the run ends with status 101.
// Threads started outside any check are created untouched.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "runtime/panic_payload.hpp"
#include "runtime/stack.hpp"
#include "runtime/thread_name.hpp"

namespace torvel {

// Stack size of new threads: TORVEL_MIN_STACK bytes when set, else 2 MiB; read once.
[[nodiscard]] std::size_t default_stack_size();

// "Resource temporarily unavailable (os error 11)": how thread-creation errors are reported.
[[nodiscard]] std::string describe_os_error(const std::error_code& error);

// The thread-creation call of start_thread() and of the runner's own threads, replaceable so that
// tests can force its failures.
using ThreadCreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
// Returns the call it replaces; null restores the system's pthread_create.
ThreadCreateFn set_thread_create(ThreadCreateFn fn);
// The call in force: the replacement, or the system's.
[[nodiscard]] ThreadCreateFn thread_create();
// The system's pthread_create, behind the runtime's interposed one.
[[nodiscard]] ThreadCreateFn system_thread_create();

// A thread name whose text outlives the thread, such as a check's registered name: the thread
// refers to it instead of keeping a copy.
struct LastingName {
  std::string_view text;
};

// A started thread. Must be joined or detached before it is destroyed.
class Thread {
 public:
  Thread() = default;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  ~Thread();

  struct State;  // shared by the handle and the running thread; defined beside start_thread
  // What a joined thread leaves: its body and whatever the body holds.
  using Remains = std::shared_ptr<State>;

  // Waits for the thread; the failure that ended its body, or null when the body returned.
  std::shared_ptr<const PanicPayload> join();
  // As join(), but hands the remains to the caller rather than freeing them here, so that they can
  // be freed on the thread that made them, where the allocator takes them back cheaply.
  std::shared_ptr<const PanicPayload> join(Remains& remains);
  void detach();
  [[nodiscard]] bool joinable() const { return state_ != nullptr; }

 private:
  friend std::expected<Thread, std::error_code> start_state(std::shared_ptr<State> state,
                                                            bool inherit_capture,
                                                            const ThreadStack* stack);
  pthread_t handle_{};
  std::shared_ptr<State> state_;
};

// Starts `body` on a new thread named `name` (the OS name is cut to 15 bytes; reports use the full
// name) with the default stack size. With inherit_capture the thread shares the caller's capture.
// The body is destroyed by whoever lets go of the thread last: the joiner, after join(), or the
// thread itself when it was detached. A non-empty `stack` replaces the system's; the caller
// keeps it unused and mapped until the thread is joined.
[[nodiscard]] std::expected<Thread, std::error_code> start_thread(std::string name,
                                                                  std::function<void()> body,
                                                                  bool inherit_capture = true);
[[nodiscard]] std::expected<Thread, std::error_code> start_thread(
    LastingName name, std::function<void()> body, bool inherit_capture = true,
    const ThreadStack* stack = nullptr);

// A thread started by spawn(); join() hands back the child's failure, if any.
class JoinHandle {
 public:
  explicit JoinHandle(Thread t) : thread_(std::move(t)) {}
  // Null when the child returned normally; a failure is handed over once.
  std::shared_ptr<const PanicPayload> join() { return thread_.join(); }

 private:
  Thread thread_;
};

// Starts a named child thread; panics when the thread cannot be created.
JoinHandle spawn(std::string name, std::function<void()> body);

// Joins and re-raises a failure of the child in the joining thread.
void join_or_panic(JoinHandle& handle);

}  // namespace torvel
