#include "runner/run/record.hpp"

#include <cmath>
#include <utility>

#include "runner/report/text.hpp"

namespace torvel {
namespace {

void append_rounded(std::string& out, double value) {
  out += std::to_string(std::llround(value));
}

void append_outcome_word(std::string& out, const CheckDescriptor& check,
                         const CheckOutcome& outcome) {
  switch (outcome.kind) {
    case CheckOutcome::Kind::Ok:
      out += "ok";
      break;
    case CheckOutcome::Kind::Failed:
      out += "failed";
      break;
    case CheckOutcome::Kind::FailedWithMessage:
      out += "failed: ";
      out += outcome.message;
      break;
    case CheckOutcome::Kind::Ignored:
      out += "ignored";
      if (const auto reason = ignore_reason(check, outcome)) {
        out += ": ";
        out += *reason;
      }
      break;
    case CheckOutcome::Kind::TimeLimitExceeded:
      out += "failed (time limit exceeded)";
      break;
    case CheckOutcome::Kind::Bench:
      out += "bench ";
      append_rounded(out, outcome.bench.median_ns);
      out += " ns/iter (+/- ";
      append_rounded(out, outcome.bench.spread_ns);
      out += ')';
      break;
  }
}

}  // namespace

std::string log_line(const CheckDescriptor& check, const CheckOutcome& outcome,
                     std::optional<Duration> duration) {
  std::string line;
  append_outcome_word(line, check, outcome);
  line += ' ';
  line += check.name;
  if (duration) {
    line += " <";
    append_fixed_seconds(line, *duration, 3);
    line += '>';
  }
  line += '\n';
  return line;
}

IoResult record_result(CompletedCheck& done, ReportFormatter& out, RunState& state) {
  const CheckDescriptor& check = *done.descriptor;
  if (state.log) {
    if (auto written = state.log->append(log_line(check, done.outcome, done.duration)); !written) {
      return written;
    }
  }
  if (auto reported =
          out.take_check_result(check, done.outcome, done.duration, done.captured_output, state);
      !reported) {
    return reported;
  }
  switch (done.outcome.kind) {
    case CheckOutcome::Kind::Ok:
      ++state.passed;
      // Only the successes section reads the passes, and only when output is shown: a long run
      // of quiet checks keeps no record per pass otherwise.
      if (state.output_flags.display_output) {
        state.passes.emplace_back(done.descriptor, std::move(done.captured_output));
      }
      break;
    case CheckOutcome::Kind::Failed:
      ++state.failed;
      state.failures.emplace_back(done.descriptor, std::move(done.captured_output));
      break;
    case CheckOutcome::Kind::FailedWithMessage:
      ++state.failed;
      done.captured_output += "note: ";
      done.captured_output += done.outcome.message;
      state.failures.emplace_back(done.descriptor, std::move(done.captured_output));
      break;
    case CheckOutcome::Kind::Ignored:
      ++state.ignored;
      state.ignores.emplace_back(done.descriptor, std::move(done.captured_output));
      break;
    case CheckOutcome::Kind::TimeLimitExceeded:
      ++state.failed;
      state.time_failures.emplace_back(done.descriptor, std::move(done.captured_output));
      break;
    case CheckOutcome::Kind::Bench:
      ++state.measured;
      state.metrics.insert_or_assign(
          std::string(check.name),
          std::pair{done.outcome.bench.median_ns, done.outcome.bench.spread_ns});
      break;
  }
  return {};
}

}  // namespace torvel
