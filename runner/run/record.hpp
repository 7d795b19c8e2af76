// Handing one received result on: its log line, the writer's check_result, then the counters of
// the RunState.
#pragma once

#include "runner/report/report.hpp"

namespace torvel {

// Log line (when the run has a log), check_result, then counting. The captured output goes to the
// writer. The first I/O error is returned and nothing is counted.
IoResult record_result(CompletedCheck& done, ReportFormatter& out, RunState& state);

}  // namespace torvel
