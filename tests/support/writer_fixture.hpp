// What the report writer tests share: an in-memory file to write to, sample records named like
// the three registered checks, and a way to report an outcome the way the runner does.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "runner/report/console_output.hpp"
#include "runner/report/report.hpp"
#include "runner/run/record.hpp"
#include "runtime/check.hpp"
#include "tests/support/mem_file.hpp"

namespace torvel::testing {

// The in-memory file as a writer's plain console destination.
class Sink : public MemFile {
 public:
  [[nodiscard]] ConsoleOutput out() const { return ConsoleOutput::plain(fd()); }
};

// Sample report data for the writers under test, not the positions of any source: records named
// like the three registered checks, each at a sample span (line, first column, column after the
// name) apart from where its function is defined (a definition `void name() {` puts the name at
// column 6), so that a writer that took a position from anywhere but the record it is given would
// show it. The real positions are checked where the executable lists them
// (tests/machine/selfcheck_reports_test.cpp).
struct SampleSpan {
  std::size_t line;
  std::size_t col;
  std::size_t end_col;
};
inline constexpr std::string_view kSampleSource = "crates/torvel-elf/src/lib.cpp";
inline constexpr SampleSpan kSampleApplies{640, 8, 31};
inline constexpr SampleSpan kSampleRunRel{654, 8, 40};
inline constexpr SampleSpan kSampleAlign{662, 8, 53};

constexpr CheckDescriptor sample_record(std::string_view name, SampleSpan at) {
  return check(name, nullptr).at(kSampleSource, at.line, at.col, at.end_col);
}
inline constexpr CheckDescriptor kApplies =
    sample_record("tests::applies_vardenix_fields", kSampleApplies);
inline constexpr CheckDescriptor kRunRel =
    sample_record("tests::run_relocation_is_image_relative", kSampleRunRel);
inline constexpr CheckDescriptor kAlign =
    sample_record("tests::section_alignment_uses_absolute_image_address", kSampleAlign);

inline CheckOutcome outcome(CheckOutcome::Kind kind, std::string message = {}) {
  CheckOutcome o;
  o.kind = kind;
  o.message = std::move(message);
  return o;
}

// A RunState refers to the records of its checks, which a run keeps for its whole length; the
// records a test reports may be temporaries, so they are kept here for the life of the program.
inline const CheckDescriptor* kept(const CheckDescriptor& check) {
  static std::deque<CheckDescriptor> records;
  return &records.emplace_back(check);
}

// Hands the result to the writer and counts it, through the runner's own result recording.
inline IoResult report(ReportFormatter& w, RunState& state, const CheckDescriptor& check,
                       const CheckOutcome& o, const std::string& output = {},
                       std::optional<Duration> duration = std::nullopt) {
  CompletedCheck done{0, kept(check), o, duration, output};
  return record_result(done, w, state);
}

}  // namespace torvel::testing
