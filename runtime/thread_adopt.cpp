// The process's pthread_create. A thread started from a thread that works for a check (whatever
// started it: std::thread, std::async, a pool, a direct call) is adopted into that check: it
// shares the check's capture and signal handling, and a failure that reaches the top of it is
// reported in the check's output and fails the check. Everything else goes straight to the
// system's call, so threads started outside checks pay one thread-local read.
#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <new>

#include "runtime/check_context.hpp"
#include "runtime/fatal.hpp"
#include "runtime/thread.hpp"

namespace torvel {
namespace {

struct Adopted {
  void* (*start)(void*);
  void* arg;
  ContextHandle check;
  CaptureHandle capture;
};

void* adopted_main(void* raw) {
  void* (*start)(void*) = nullptr;
  void* arg = nullptr;
  ContextHandle check;
  CaptureHandle capture;
  {
    auto* adopted = static_cast<Adopted*>(raw);
    start = adopted->start;
    arg = adopted->arg;
    check = std::move(adopted->check);
    capture = std::move(adopted->capture);
    delete adopted;
  }
  SignalStack signal_stack;
  use_signal_stack(signal_stack);
  const ScopedCheck scope(check, capture);
  try {
    return start(arg);
  } catch (const PanicUnwind& unwind) {
    // The report is already in the check's output; without a join result to carry it, the
    // failure has to reach the check this way or the check would pass.
    if (!check->record_thread_failure(unwind.share())) {
      report_late_failure(*check);
    }
  }
  return nullptr;
}

}  // namespace

ThreadCreateFn system_thread_create() {
  // The next definition after this one: the C library's, or a sanitizer's in front of it.
  static const auto next = reinterpret_cast<ThreadCreateFn>(::dlsym(RTLD_NEXT, "pthread_create"));
  return next;
}

}  // namespace torvel

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
  const torvel::ThreadCreateFn create = torvel::system_thread_create();
  const torvel::ContextHandle* check = torvel::current_check();
  if (check == nullptr) {
    return create(thread, attr, start, arg);
  }
  auto* adopted = new (std::nothrow) torvel::Adopted{start, arg, *check, torvel::thread_capture()};
  if (adopted == nullptr) {
    return EAGAIN;
  }
  const int rc = create(thread, attr, &torvel::adopted_main, adopted);
  if (rc != 0) {
    delete adopted;
  }
  return rc;
}
