// What the report writer tests share: an in-memory file to write to, records named like the
// three registered checks, and a way to report an outcome the way the runner does.
#pragma once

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

// The positions are made up, far from the real ones, so that a writer that took them from
// anywhere but the record it is given would show it.
inline constexpr std::string_view kLibSource = "crates/torvel-elf/src/lib.cpp";
inline constexpr CheckDescriptor kApplies =
    check("tests::applies_vardenix_fields", nullptr).at(kLibSource, 640, 8, 31);
inline constexpr CheckDescriptor kRunRel =
    check("tests::run_relocation_is_image_relative", nullptr).at(kLibSource, 654, 8, 40);
inline constexpr CheckDescriptor kAlign =
    check("tests::section_alignment_uses_absolute_image_address", nullptr)
        .at(kLibSource, 662, 8, 53);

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
