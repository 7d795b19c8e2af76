/*
 * Turns the way a check ended into the verdict that gets reported. decide_outcome is a ladder
 * whose order matters: an unwanted panic, a missing one, one with the wrong text, then the time
 * bound, and the first rung that applies returns. note_lost_output is then applied to a finished
 * outcome and can only turn it into a failure or lengthen its message. No state is kept between
 * calls.
 */
#include "runner/exec/outcome.hpp"

#include <string>
#include <utility>

#include "base/debug_str.hpp"
#include "runner/report/time_bounds.hpp"

namespace torvel {
namespace {

CheckOutcome failed_with(std::string message) {
  return {CheckOutcome::Kind::FailedWithMessage, std::move(message), {}};
}

std::string panic_mismatch(const CheckDescriptor& check, const PanicPayload& payload) {
  std::string message;
  if (const std::string* text = payload.text()) {
    message = "panic did not contain expected string\n      panic message: ";
    append_quoted(message, *text);
    message += "\n expected substring: ";
  } else {
    message = "expected panic with string value,\n found non-string value: `";
    message += payload.type_name();
    message += "`\n     expected substring: ";
  }
  append_quoted(message, check.should_panic.expected());
  return message;
}

}  // namespace

CheckOutcome decide_outcome(const CheckDescriptor& check, const PanicResult& panicked,
                            std::optional<Duration> duration,
                            const std::optional<TimingOptions>& timing) {
  using Mode = ShouldPanic::Mode;
  const Mode mode = check.should_panic.mode;
  if (mode == Mode::No && panicked) {
    return {CheckOutcome::Kind::Failed, {}, {}};
  }
  if (mode != Mode::No && !panicked) {
    std::string message = "test did not panic as expected";
    if (!check.source_file.empty()) {
      message += " at ";
      message += check.source_file;
      message += ':';
      message += std::to_string(check.start_line);
      message += ':';
      message += std::to_string(check.start_col);
    }
    return failed_with(std::move(message));
  }
  // Past the branch above, any mode but No implies a panic, so panicked can be dereferenced here
  // without a null test. The match is by substring: an expected "overflow" accepts "add overflow
  // in row 3", while a payload without text cannot match.
  if (mode == Mode::YesWithMessage) {
    const std::string* text = panicked->text();
    if (text == nullptr || text->find(check.should_panic.expected()) == std::string::npos) {
      return failed_with(panic_mismatch(check, *panicked));
    }
  }
  // Reaching the bound is enough: a limit is the longest a check may take, not a level to beat.
  if (timing && timing->ensure_time && duration &&
      *duration >= bounds_for(check.kind, *timing).critical) {
    return {CheckOutcome::Kind::TimeLimitExceeded, {}, {}};
  }
  return {};
}

void note_lost_output(CheckOutcome& outcome, std::size_t lost_bytes) {
  if (lost_bytes == 0) {
    return;
  }
  std::string note = "out of memory: " + std::to_string(lost_bytes) + " bytes of output lost";
  if (outcome.kind == CheckOutcome::Kind::FailedWithMessage) {
    outcome.message += "\nnote: ";
    outcome.message += note;
  } else {
    // The whole outcome is replaced, so a pass, benchmark figures or a time-limit verdict give way
    // to the note.
    outcome = failed_with(std::move(note));
  }
}

}  // namespace torvel
