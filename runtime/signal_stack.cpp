#include "runtime/signal_stack.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <mutex>

#include "runtime/fatal.hpp"
#include "runtime/sanitizer.hpp"

namespace torvel {
namespace {

// Room for the handler, the kernel's signal frame at its largest, and the C library's calls.
constexpr std::size_t kMappedBytes = std::size_t{64} << 10;

// Stacks of ended threads, linked through their first word. Never unmapped: there are never
// more than the most adopted threads alive at once.
std::mutex g_pool_mutex;
void* g_pool = nullptr;

// Whether the calling thread may take a signal stack of the runtime's. It is a new thread: none
// has one at its start but what a sanitizer's thread start gives it.
bool wants_signal_stack() {
  return fatal_ends_armed() && !sanitizer_runtime_present();
}

bool install(void* base, std::size_t size) {
  stack_t alt{};
  alt.ss_sp = base;
  alt.ss_size = size;
  return ::sigaltstack(&alt, nullptr) == 0;
}

void* map_stack() {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  void* mapping = ::mmap(nullptr, kMappedBytes + page, PROT_NONE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  // A guard page below, so that a handler that runs out of room faults rather than writing over
  // whatever lies there.
  void* usable = static_cast<char*>(mapping) + page;
  if (::mprotect(usable, kMappedBytes, PROT_READ | PROT_WRITE) != 0) {
    ::munmap(mapping, kMappedBytes + page);
    return nullptr;
  }
  return usable;
}

}  // namespace

bool use_signal_stack(SignalStack& stack) {
  return wants_signal_stack() && install(stack.bytes, sizeof(stack.bytes));
}

void leave_signal_stack() {
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  ::sigaltstack(&off, nullptr);
}

bool MappedSignalStack::use() {
  if (stack_ != nullptr || !wants_signal_stack()) return false;
  {
    const std::lock_guard lock(g_pool_mutex);
    if (g_pool != nullptr) {
      stack_ = g_pool;
      g_pool = *static_cast<void**>(g_pool);
    }
  }
  if (stack_ == nullptr) stack_ = map_stack();
  if (stack_ != nullptr && !install(stack_, kMappedBytes)) leave();
  return stack_ != nullptr;
}

void MappedSignalStack::leave() {
  if (stack_ == nullptr) return;
  leave_signal_stack();
  const std::lock_guard lock(g_pool_mutex);
  *static_cast<void**>(stack_) = g_pool;
  g_pool = stack_;
  stack_ = nullptr;
}

}  // namespace torvel
