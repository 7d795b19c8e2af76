// Handing one received result on: its log line, the writer's check_result, then the counters and
// collected outputs of the RunState.
#pragma once

#include <optional>
#include <string>

#include "runner/report/report.hpp"

namespace torvel {

// "{outcome word} {name}", then " <{seconds, three decimals}s>" when a duration is present, then
// a line feed: "ok tests::adds <0.001s>\n".
[[nodiscard]] std::string log_line(const CheckDescriptor& check, const CheckOutcome& outcome,
                                   std::optional<Duration> duration);

// Log line (when the run has a log), check_result, then counting. Moves the captured output into
// the RunState. The first I/O error is returned and nothing is counted.
IoResult record_result(CompletedCheck& done, ReportFormatter& out, RunState& state);

}  // namespace torvel
