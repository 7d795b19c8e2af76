// Writing bytes to a file descriptor in full.
#pragma once

#include <string_view>

#include "base/io_result.hpp"

namespace torvel {

// Writes every byte, retrying interrupted and partial writes, and waiting on a non-blocking
// descriptor that is full. The first real error ends it, as
// an error of the system category. Async-signal-safe. Once standard output and error are
// claimed, a write to them from any thread but the claimant waits until the process ends.
[[nodiscard]] IoResult write_all(int fd, std::string_view bytes);

// Takes standard output and standard error for the calling thread for good, so that nothing
// another thread writes can slip in between a dying thread's last words and the end of the
// process. True for the claimant (again on later calls), false when another thread holds them.
// Async-signal-safe.
bool claim_standard_streams();

}  // namespace torvel
