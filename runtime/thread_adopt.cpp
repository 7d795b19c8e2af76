// The process's pthread_create. A thread started from a thread that works for a check (whatever
// started it: std::thread, std::async, a pool, OpenMP, a direct call) is adopted into that check:
// it shares the check's capture and signal handling, and a failure that reaches the top of it is
// reported in the check's output and fails the check. Everything else goes straight to the
// system's call, so threads started outside checks pay one thread-local read.
//
// An adopted thread must end exactly as it would without the runtime, by returning, by
// pthread_exit or by cancellation: the C library ends the last two by unwinding the thread's
// frames, and a frame of the runtime's that has something to clean up in that unwinding is one
// more place where it can go wrong. So the frame that calls the thread's start routine holds
// nothing to destroy, and what the adoption holds is let go by a thread_local made before any
// of the thread's own, which the C library destroys after them however the thread ends: their
// destructors still run as the check's.
#include <pthread.h>

#include <cerrno>
#include <new>

#include "runtime/check_context.hpp"
#include "runtime/panic.hpp"
#include "runtime/sanitizer.hpp"
#include "runtime/signal_stack.hpp"
#include "runtime/thread.hpp"

namespace torvel {
namespace {

struct Adoption {
  void* (*start)(void*);
  void* arg;
  ContextHandle check;
  CaptureHandle capture;
  MappedSignalStack signal_stack;
};

// Owns the thread's adoption from its first step to its very end.
struct AdoptionSlot {
  Adoption* adoption = nullptr;
  AdoptionSlot() = default;
  AdoptionSlot(const AdoptionSlot&) = delete;
  AdoptionSlot& operator=(const AdoptionSlot&) = delete;
  ~AdoptionSlot() {
    if (adoption == nullptr) return;
    bind_thread_check(nullptr, nullptr);
    delete adoption;
  }
};

thread_local AdoptionSlot t_adoption;

[[gnu::noinline]] void thread_failed(const Adoption& adoption, const PanicUnwind& unwind) {
  // The report is already in the check's output; without a join result to carry it, the
  // failure has to reach the check this way or the check would pass.
  if (!adoption.check->record_thread_failure(unwind.share())) {
    report_late_failure(*adoption.check);
  }
}

// Nothing here has a destructor: a forced unwind passes through without stopping.
[[gnu::noinline]] void* run_start(const Adoption& adoption) {
  try {
    return adoption.start(adoption.arg);
  } catch (const PanicUnwind& unwind) {
    thread_failed(adoption, unwind);
  }
  return nullptr;
}

void* adopted_main(void* raw) {
  auto* adoption = static_cast<Adoption*>(raw);
  t_adoption.adoption = adoption;
  static_cast<void>(adoption->signal_stack.use());
  bind_thread_check(&adoption->check, &adoption->capture);
  return run_start(*adoption);
}

}  // namespace

ThreadCreateFn system_thread_create() {
  // The next definition after this one: a sanitizer's interceptor, or the C library's.
  static const auto next = reinterpret_cast<ThreadCreateFn>(next_definition("pthread_create"));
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
  auto* adoption =
      new (std::nothrow) torvel::Adoption{start, arg, *check, torvel::thread_capture(), {}};
  if (adoption == nullptr) {
    return EAGAIN;
  }
  const int rc = create(thread, attr, &torvel::adopted_main, adoption);
  if (rc != 0) {
    delete adoption;
  }
  return rc;
}
