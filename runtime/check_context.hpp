// What every thread of one running check shares: the check's name, its capture and the failures of
// the threads it started. Threads pick it up from the thread that starts them, however they are
// started (see thread.hpp), so that their output and their failures stay the check's.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>

#include "runtime/capture.hpp"
#include "runtime/panic_payload.hpp"

namespace torvel {

class CheckContext {
 public:
  // `name` must outlive every thread of the check: the registered name does.
  explicit CheckContext(std::string_view name) : name_(name), buffer_(name) {}

  [[nodiscard]] std::string_view name() const { return name_; }
  // The buffer that the check's threads write to when the check's output is captured.
  [[nodiscard]] CaptureBuffer& buffer() { return buffer_; }

  // A failure that ended a thread of the check which nobody joins through torvel::spawn: the
  // check fails with it when it ends, since no join result could carry it. False when the check
  // had already ended: the failure is late and no result can show it any more.
  [[nodiscard]] bool record_thread_failure(std::shared_ptr<const PanicPayload> payload);
  // Ends the check: the first failure recorded before it, or null. Later failures are late, and
  // the buffer takes no more output. One lock and one atomic operation on the quiet path.
  [[nodiscard]] std::shared_ptr<const PanicPayload> end();
  [[nodiscard]] bool ended() const {
    return (state_.load(std::memory_order_acquire) & kEnded) != 0;
  }

 private:
  static constexpr unsigned kFailed = 1;
  static constexpr unsigned kEnded = 2;

  std::string_view name_;
  CaptureBuffer buffer_;
  std::atomic<unsigned> state_{0};
  std::mutex failure_mutex_;
  std::shared_ptr<const PanicPayload> failure_;
};

// A thread of `check` failed after the check had ended: a line naming the check goes to standard
// error after the failure report (which the closed capture sent there), and the run fails.
void report_late_failure(CheckContext& check);
// How many such failures there were; the runner ends a run with any of them with status 101.
[[nodiscard]] std::size_t late_thread_failures();

using ContextHandle = std::shared_ptr<CheckContext>;

// A handle to the context's buffer that keeps the whole context alive, without a second
// allocation.
[[nodiscard]] inline CaptureHandle capture_of(const ContextHandle& context) {
  return {context, &context->buffer()};
}

// The check the calling thread works for; null outside checks. The handle is owned by a scope
// of this thread or of the thread's start routine.
[[nodiscard]] const ContextHandle* current_check();

// Makes `*context` the calling thread's check and `*capture` its capture until changed again,
// for threads whose check outlives any one scope of theirs; null for none. Both handles must
// stay alive and unchanged while they are the thread's.
void bind_thread_check(const ContextHandle* context, const CaptureHandle* capture);

// In a process forked from the run, the forking thread (the child's only one) works for no
// check: what it writes goes to the descriptors, as the C library's would.
void forget_check_after_fork();

// Makes `context` the calling thread's check and `capture` its capture for the scope, then puts
// back what the thread had. Both handles are referred to, not copied.
class ScopedCheck {
 public:
  ScopedCheck(const ContextHandle& context, const CaptureHandle& capture);
  ~ScopedCheck();
  ScopedCheck(const ScopedCheck&) = delete;
  ScopedCheck& operator=(const ScopedCheck&) = delete;

 private:
  const ContextHandle* previous_;
  ScopedCapture capture_;
};

}  // namespace torvel
