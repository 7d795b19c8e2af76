// An allocator that refuses on request, as a process at its memory limit does. A real limit
// (RLIMIT_AS) cannot be set under the sanitizers, which reserve terabytes of address space up
// front; this one works in every build. It replaces the global operator new of the fixture alone.
#pragma once

#include <cstddef>

namespace misbehaving {

// Refuses every allocation of more than `bytes` from now on; 0 lifts the limit.
void refuse_allocations_over(std::size_t bytes);

// Refuses every allocation that the process's first thread, the runner's, makes from now on.
void refuse_allocations_on_the_main_thread();

}  // namespace misbehaving
