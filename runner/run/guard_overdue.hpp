// The worker's side of a guarded run's time limit: a thread that waits for the guard to name a
// check past its limit, and has that check's thread say its last words, so that the output it
// captured reaches the guard before the worker ends. A check that cannot be made to speak (its
// thread blocks the signal) is simply ended by the guard after a moment.
#pragma once

#include <string_view>

namespace torvel {

// Starts the watching thread on `fd`, the reading end of the guard's requests.
void watch_for_overdue_checks(int fd);

// The guard's request: the check's name, as the worker's watching thread reads it.
[[nodiscard]] bool ask_for_last_words(int fd, std::string_view check);

}  // namespace torvel
