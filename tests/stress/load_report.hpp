// Verifies a whole report of a run of load checks: every check reported once with the right
// outcome, and every captured output exactly the check's own pattern, in the pretty report with
// --show-output and in the JSON event stream.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace stress {

struct LoadRun {
  std::vector<std::size_t> indices;  // the load checks the run selects, in registration order
  std::size_t filtered_out = 0;
  // False when every check ran on the runner's own thread, whose reports name it "main".
  bool own_threads = true;
};

// What was verified, for the figures a test reports.
struct LoadFigures {
  std::size_t checks = 0;
  std::size_t failed = 0;
  std::size_t output_bytes = 0;  // captured bytes matched against the patterns
};

// Both return an empty text when the report is exactly right, else the first difference found,
// with its offset and what surrounds it.
[[nodiscard]] std::string verify_pretty_report(std::string_view out, const LoadRun& run,
                                               LoadFigures& figures);
[[nodiscard]] std::string verify_json_stream(std::string_view out, const LoadRun& run,
                                             LoadFigures& figures);

}  // namespace stress
