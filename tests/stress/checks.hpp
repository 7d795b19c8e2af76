// The checks of the stress executable: the load checks, which write their pattern (pattern.hpp),
// the checks whose child threads fail or outlive them, and the one that writes 256 MiB.
#pragma once

#include <cstddef>

namespace stress {

void run_load_check(std::size_t index);

// One function per load check: a check is called without arguments, and a check that runs on
// the runner's own thread (refused thread creation) cannot tell its index from its thread name.
template <std::size_t Index>
void load_check() {
  run_load_check(Index);
}

// True while a check is starting a child thread: thread creation that is refused for the
// runner's check threads is still granted to those.
[[nodiscard]] bool creating_child();

// Meant to run one after another, in this order.
void child_fails_unjoined();
void child_fails_joined();
void child_outlives_check();
void meets_late_child();

void writes_256_mib();

}  // namespace stress
