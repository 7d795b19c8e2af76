/*
 * Sorts each finished check by how it ended into the list for its closing section, moving the
 * captured output instead of copying it.
 */
#include "runner/report/closing_sections.hpp"

namespace torvel {

void ClosingSections::keep(const CheckDescriptor& check, const CheckOutcome& outcome,
                           std::string output) {
  switch (outcome.kind) {
    case CheckOutcome::Kind::Ok:
      if (display_output_) passes_.emplace_back(&check, std::move(output));
      break;
    case CheckOutcome::Kind::Failed:
      failures_.emplace_back(&check, std::move(output));
      break;
    case CheckOutcome::Kind::FailedWithMessage:
      // The note follows the output directly, without a line end of its own.
      output += "note: ";
      output += outcome.message;
      failures_.emplace_back(&check, std::move(output));
      break;
    // is_failure() counts this kind too, so failures() alone does not hold every failed check.
    case CheckOutcome::Kind::TimeLimitExceeded:
      time_failures_.emplace_back(&check, std::move(output));
      break;
    // Each ignored check replaces the one before; its output and skip message are dropped.
    case CheckOutcome::Kind::Ignored:
      last_ignored_ = &check;
      break;
    case CheckOutcome::Kind::Bench:
      break;
  }
}

}  // namespace torvel
