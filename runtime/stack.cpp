/*
 * Reserves each stack as one inaccessible mapping, then opens all but its lowest page for access.
 * The fields are set only once both steps succeed, so a failure leaves an empty object. Moves and
 * leak() null the mapping, which keeps the destructor from unmapping it.
 */
#include "runtime/stack.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <utility>

namespace torvel {

ThreadStack::ThreadStack(std::size_t size) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192 and 8192 stays as it is.
  const std::size_t usable = (size + page - 1) / page * page;
  // Reserved, not committed: only the pages a check touches become resident.
  void* mapping = ::mmap(nullptr, usable + page, PROT_NONE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) {
    return;
  }
  if (::mprotect(static_cast<char*>(mapping) + page, usable, PROT_READ | PROT_WRITE) != 0) {
    ::munmap(mapping, usable + page);
    return;
  }
  mapping_ = mapping;
  size_ = usable;
  guard_ = page;
}

ThreadStack::ThreadStack(ThreadStack&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      guard_(std::exchange(other.guard_, 0)) {}

ThreadStack& ThreadStack::operator=(ThreadStack&& other) noexcept {
  if (this != &other) {
    // The old mapping moves into a local, whose destructor unmaps it after the new fields are in
    // place.
    ThreadStack old(std::move(*this));
    mapping_ = std::exchange(other.mapping_, nullptr);
    size_ = std::exchange(other.size_, 0);
    guard_ = std::exchange(other.guard_, 0);
  }
  return *this;
}

ThreadStack::~ThreadStack() {
  if (mapping_ != nullptr) {
    ::munmap(mapping_, size_ + guard_);
  }
}

void* ThreadStack::base() const {
  return mapping_ == nullptr ? nullptr : static_cast<char*>(mapping_) + guard_;
}

void ThreadStack::leak() {
  mapping_ = nullptr;
  size_ = 0;
  guard_ = 0;
}

}  // namespace torvel
