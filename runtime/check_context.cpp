/*
 * Points each thread at the check it works for, and decides whether a thread's failure counts for
 * that check or is late. Failures and end() set bits in one atomic word, whose old value tells
 * which came first. Late failures are counted process-wide.
 */
#include "runtime/check_context.hpp"

#include <string>
#include <utility>

#include "base/fd_write.hpp"

namespace torvel {
namespace {

thread_local const ContextHandle* t_check = nullptr;

std::atomic<std::size_t> g_late_failures{0};

}  // namespace

bool CheckContext::record_thread_failure(std::shared_ptr<const PanicPayload> payload) {
  {
    const std::lock_guard lock(failure_mutex_);
    if (!failure_) {
      failure_ = std::move(payload);
    }
  }
  // The old state is 0 or 1 before end(), giving true even if an earlier failure's payload was
  // kept instead, and 2 or 3 after it, giving false.
  return (state_.fetch_or(kFailed, std::memory_order_acq_rel) & kEnded) == 0;
}

std::shared_ptr<const PanicPayload> CheckContext::end() {
  buffer_.close();
  // Whichever of this and a failure's fetch_or comes first decides whether the failure is the
  // check's or late; a failure that came first has set failure_ under the lock already.
  if ((state_.fetch_or(kEnded, std::memory_order_acq_rel) & kFailed) == 0) {
    return nullptr;
  }
  const std::lock_guard lock(failure_mutex_);
  return failure_;
}

void report_late_failure(CheckContext& check) {
  g_late_failures.fetch_add(1, std::memory_order_relaxed);
  std::string text = "error: a thread of check '";
  text += check.name();
  text += "' failed after the check had ended; the run fails\n";
  static_cast<void>(write_all(2, text));
}

std::size_t late_thread_failures() {
  return g_late_failures.load(std::memory_order_relaxed);
}

const ContextHandle* current_check() {
  return t_check;
}

void bind_thread_check(const ContextHandle* context, const CaptureHandle* capture) {
  // A handle that holds null counts as none, so current_check() need not be tested twice.
  t_check = context != nullptr && *context ? context : nullptr;
  bind_thread_capture(capture);
}

void forget_check_after_fork() {
  bind_thread_check(nullptr, nullptr);
}

ScopedCheck::ScopedCheck(const ContextHandle& context, const CaptureHandle& capture)
    : previous_(std::exchange(t_check, context ? &context : nullptr)), capture_(capture) {}

ScopedCheck::~ScopedCheck() {
  // The thread's capture is put back after this body, when capture_ is destroyed.
  t_check = previous_;
}

}  // namespace torvel
