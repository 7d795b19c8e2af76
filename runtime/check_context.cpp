#include "runtime/check_context.hpp"

#include <utility>

namespace torvel {
namespace {

thread_local const ContextHandle* t_check = nullptr;

}  // namespace

void CheckContext::record_thread_failure(std::shared_ptr<const PanicPayload> payload) {
  const std::lock_guard lock(failure_mutex_);
  if (!failure_) {
    failure_ = std::move(payload);
    failed_.store(true, std::memory_order_release);
  }
}

std::shared_ptr<const PanicPayload> CheckContext::thread_failure() {
  if (!failed_.load(std::memory_order_acquire)) {
    return nullptr;
  }
  const std::lock_guard lock(failure_mutex_);
  return failure_;
}

const ContextHandle* current_check() {
  return t_check;
}

ScopedCheck::ScopedCheck(const ContextHandle& context, const CaptureHandle& capture)
    : previous_(std::exchange(t_check, context ? &context : nullptr)), capture_(capture) {}

ScopedCheck::~ScopedCheck() {
  t_check = previous_;
}

}  // namespace torvel
