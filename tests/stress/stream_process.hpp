// Runs an executable and hands its standard output to the caller piece by piece as it arrives,
// for outputs too large to hold as one text, and for a reader that stops reading part-way (the
// reading end is then closed, as when a user's pager quits). Also reports the child's own peak
// memory, which a test cannot learn from its own figures.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/hang_limit.hpp"

namespace stress {

struct StreamRequest {
  std::string program;
  std::vector<std::string> args;  // after the program path
  // The child's whole environment, apart from PATH, which is kept from this process.
  std::vector<std::pair<std::string, std::string>> env;
  // Only a hang runs this long: see hang_limit().
  std::chrono::milliseconds timeout = torvel::testing::hang_limit(std::chrono::minutes(2));
  // Called with each piece of standard output; returning false closes the reading end at once.
  std::function<bool(std::string_view)> on_output;
};

struct StreamResult {
  std::string err;  // standard error
  std::optional<int> exit_status;
  std::optional<int> signal;
  bool timed_out = false;
  std::uint64_t out_bytes = 0;  // bytes of standard output read
  long peak_rss_kib = 0;        // the child's largest resident set
};

StreamResult run_streaming(const StreamRequest& request);

}  // namespace stress
