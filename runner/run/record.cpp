/*
 * Takes one finished check through the log and the writer, then adds it to one of four counters.
 */
#include "runner/run/record.hpp"

#include <utility>

namespace torvel {

IoResult record_result(CompletedCheck& done, ReportFormatter& out, RunState& state) {
  const CheckDescriptor& check = *done.descriptor;
  if (state.log) {
    if (auto written = state.log->append(log_line(check, done.outcome, done.duration)); !written) {
      return written;
    }
  }
  // The captured output is moved out, so a check can be reported once; if this fails, its log line
  // is already written.
  if (auto reported =
          out.check_result(check, done.outcome, done.duration, std::move(done.captured_output));
      !reported) {
    return reported;
  }
  switch (done.outcome.kind) {
    case CheckOutcome::Kind::Ok:
      ++state.passed;
      break;
    // A check past its time limit counts as failed.
    case CheckOutcome::Kind::Failed:
    case CheckOutcome::Kind::FailedWithMessage:
    case CheckOutcome::Kind::TimeLimitExceeded:
      ++state.failed;
      break;
    case CheckOutcome::Kind::Ignored:
      ++state.ignored;
      break;
    case CheckOutcome::Kind::Bench:
      ++state.measured;
      break;
  }
  return {};
}

}  // namespace torvel
