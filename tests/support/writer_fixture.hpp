// What the report writer tests share: an in-memory file to write to, the three registered
// checks with their positions, and a way to report an outcome the way the runner does.
#pragma once

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "runner/report/console_output.hpp"
#include "runner/report/report.hpp"
#include "runtime/check.hpp"

namespace torvel::testing {

// An anonymous in-memory file: writes never block and everything written can be read back.
class Sink {
 public:
  Sink() : fd_(memfd_create("report", MFD_CLOEXEC)) {}
  ~Sink() { close(fd_); }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] ConsoleOutput out() const { return ConsoleOutput::plain(fd_); }

  [[nodiscard]] std::string text() const {
    struct stat st {};
    fstat(fd_, &st);
    std::string out(static_cast<std::size_t>(st.st_size), '\0');
    if (pread(fd_, out.data(), out.size(), 0) != st.st_size) {
      out.clear();
    }
    return out;
  }

 private:
  int fd_;
};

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

// Hands the result to the writer, then counts it as the runner does.
inline IoResult report(ReportFormatter& w, RunState& state, const CheckDescriptor& check,
                       const CheckOutcome& o, const std::string& output = {},
                       std::optional<Duration> duration = std::nullopt) {
  IoResult r = w.check_result(check, o, duration, output, state);
  switch (o.kind) {
    case CheckOutcome::Kind::Ok:
      ++state.passed;
      state.passes.emplace_back(kept(check), output);
      break;
    case CheckOutcome::Kind::Failed:
      ++state.failed;
      state.failures.emplace_back(kept(check), output);
      break;
    case CheckOutcome::Kind::FailedWithMessage:
      ++state.failed;
      state.failures.emplace_back(kept(check), output + "note: " + o.message);
      break;
    case CheckOutcome::Kind::TimeLimitExceeded:
      ++state.failed;
      state.time_failures.emplace_back(kept(check), output);
      break;
    case CheckOutcome::Kind::Ignored:
      ++state.ignored;
      state.ignores.emplace_back(kept(check), output);
      break;
    case CheckOutcome::Kind::Bench:
      ++state.measured;
      break;
  }
  return r;
}

}  // namespace torvel::testing
