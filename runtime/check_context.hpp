// What every thread of one running check shares: the check's name, its capture and the failures of
// the threads it started. Threads pick it up from the thread that starts them, however they are
// started (see thread.hpp), so that their output and their failures stay the check's.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>

#include "runtime/capture.hpp"
#include "runtime/panic.hpp"

namespace torvel {

class CheckContext {
 public:
  // `name` must outlive every thread of the check: the registered name does.
  explicit CheckContext(std::string_view name) : name_(name) {}

  [[nodiscard]] std::string_view name() const { return name_; }
  // The buffer that the check's threads write to when the check's output is captured.
  [[nodiscard]] CaptureBuffer& buffer() { return buffer_; }

  // A failure that ended a thread of the check which nobody joins through torvel::spawn: the
  // check fails with it when it ends, since no join result could carry it.
  void record_thread_failure(std::shared_ptr<const PanicPayload> payload);
  // The first such failure; null while there is none. A lock-free test on the quiet path.
  [[nodiscard]] std::shared_ptr<const PanicPayload> thread_failure();

 private:
  std::string_view name_;
  CaptureBuffer buffer_;
  std::atomic<bool> failed_{false};
  std::mutex failure_mutex_;
  std::shared_ptr<const PanicPayload> failure_;
};

using ContextHandle = std::shared_ptr<CheckContext>;

// A handle to the context's buffer that keeps the whole context alive, without a second
// allocation.
[[nodiscard]] inline CaptureHandle capture_of(const ContextHandle& context) {
  return {context, &context->buffer()};
}

// The check the calling thread works for; null outside checks. The handle is owned by a scope
// of this thread or of the thread's start routine.
[[nodiscard]] const ContextHandle* current_check();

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
