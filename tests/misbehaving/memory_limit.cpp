#include "tests/misbehaving/memory_limit.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace misbehaving {
namespace {

std::atomic<std::size_t> g_largest{0};  // 0: no limit
std::atomic<bool> g_refuse_main{false};

bool refused(std::size_t size) {
  const std::size_t largest = g_largest.load(std::memory_order_relaxed);
  if (largest != 0 && size > largest) {
    return true;
  }
  return g_refuse_main.load(std::memory_order_relaxed) && ::gettid() == ::getpid();
}

}  // namespace

void refuse_allocations_over(std::size_t bytes) {
  g_largest.store(bytes, std::memory_order_relaxed);
}

void refuse_allocations_on_the_main_thread() {
  g_refuse_main.store(true, std::memory_order_relaxed);
}

}  // namespace misbehaving

// Every form that frees with free() is replaced together, so that a sanitizer's own forms never
// meet these; the aligned forms are left to whoever provides them, in pairs.
void* operator new(std::size_t size) {
  if (misbehaving::refused(size)) {
    throw std::bad_alloc();
  }
  for (;;) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
      return p;
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      throw std::bad_alloc();
    }
    handler();
  }
}

void operator delete(void* p) noexcept {
  std::free(p);
}

void operator delete(void* p, std::size_t /*size*/) noexcept {
  std::free(p);
}

void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void* operator new[](std::size_t size) {
  return ::operator new(size);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}

void operator delete(void* p, const std::nothrow_t& /*tag*/) noexcept {
  std::free(p);
}

void operator delete[](void* p) noexcept {
  std::free(p);
}

void operator delete[](void* p, std::size_t /*size*/) noexcept {
  std::free(p);
}

void operator delete[](void* p, const std::nothrow_t& /*tag*/) noexcept {
  std::free(p);
}
