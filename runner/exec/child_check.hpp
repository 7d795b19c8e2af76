// Checks expected to end their process (.expect_exit, .expect_signal). Each runs alone in a child
// process of the executable, started afresh with the check's name in its environment, so that
// its end is the C library's own and ends nothing else; the check passes only when the child ends
// as expected. What the child writes is the check's output, in the order it arrives.
#pragma once

#include <span>

#include "runtime/check.hpp"

namespace torvel {

// Runs `check` in a child process and fails (panics) at the check's position unless the child
// ends as expected. Called on the check's thread, in place of the check's function.
void run_in_child(const CheckDescriptor& check);

// Whether this process is such a child.
[[nodiscard]] bool is_check_child();

// In such a child: runs the one check named in the environment and ends the process. Returning
// from the check (or failing in it) is said on the descriptor the parent reads, then the child
// exits.
[[noreturn]] void run_as_child(std::span<const CheckDescriptor> checks);

}  // namespace torvel
