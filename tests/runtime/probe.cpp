// A small program whose failures the runtime tests watch from outside: what is process-wide (the
// backtrace setting, the once-only note, the stack size setting) or ends the process (a failure
// during unwinding) cannot be shown inside the test process.
#include <pthread.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <string_view>
#include <variant>

#include "runner/exec/execute.hpp"
#include "runtime/capture.hpp"
#include "runtime/panic.hpp"
#include "runtime/thread.hpp"

namespace {

using namespace torvel;

void probe_fails() {
  panic("first failure");
}
void probe_fails_again() {
  panic("second failure");
}

std::string run_captured(CheckFn fn, std::string_view name) {
  ResultQueue results;
  const CheckDescriptor record = check(name, fn);
  std::optional<Thread> thread = start_check({.descriptor = &record}, ExecConfig{}, results);
  CompletedCheck done = std::get<CompletedCheck>(results.receive());
  if (thread) thread->join();
  return done.captured_output;
}

// Two captured failures, then one of the main thread without a capture.
int failures() {
  std::cout << "[" << run_captured(&probe_fails, "tests::first") << "]\n";
  std::cout << "[" << run_captured(&probe_fails_again, "tests::second") << "]\n";
  try {
    panic("on main");
  } catch (const PanicUnwind&) {  // NOLINT(bugprone-empty-catch): only the report is probed
  }
  return 0;
}

// What a runner does before the process aborts: the captured bytes are all anyone will see.
void show_capture_before_abort(const PanicInfo& info) {
  if (info.can_unwind) return;
  if (const CaptureHandle& capture = thread_capture()) {
    std::string bytes = capture->take();
    set_thread_capture(nullptr);
    std::cout << "[hook] " << bytes;
  }
}

struct PanicsWhenDestroyed {
  PanicsWhenDestroyed() = default;
  PanicsWhenDestroyed(const PanicsWhenDestroyed&) = delete;
  PanicsWhenDestroyed& operator=(const PanicsWhenDestroyed&) = delete;
  ~PanicsWhenDestroyed() { panic("second"); }
};

void probe_double() {
  std::cout << "before\n";
  const PanicsWhenDestroyed bomb;
  panic("first");
}

int double_failure() {
  set_panic_hook(&show_capture_before_abort);
  static_cast<void>(run_captured(&probe_double, "tests::double"));
  return 0;  // not reached: the process aborts
}

// The configured stack size and the size a started thread really has.
int stack() {
  static std::size_t actual = 0;
  std::expected<Thread, std::error_code> t = start_thread("sized", [] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &actual);
    pthread_attr_destroy(&attr);
  });
  if (!t) return 1;
  t->join();
  std::cout << default_stack_size() << " " << actual << "\n";
  return 0;
}

// Stream output that is not captured reaches the descriptor at once, in program order with
// direct writes.
int order() {
  install_capture_streams();
  std::cout << "a";
  static_cast<void>(::write(1, "b", 1));
  std::cout << 1 << '\n';
  std::cerr << "e";
  static_cast<void>(::write(2, "f", 1));
  std::clog << "g\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view scenario = argc > 1 ? argv[1] : "";
  if (scenario == "failures") return failures();
  if (scenario == "double") return double_failure();
  if (scenario == "stack") return stack();
  if (scenario == "order") return order();
  std::cerr << "unknown scenario\n";
  return 2;
}
