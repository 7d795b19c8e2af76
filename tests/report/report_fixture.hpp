// What the console writer tests share: an in-memory file to write to, the three registered
// check names, and a way to report an outcome the way the runner does.
#pragma once

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <string_view>

#include "runner/console_output.hpp"
#include "runner/report.hpp"
#include "runtime/check.hpp"

namespace torvel::testing {

// An anonymous in-memory file: writes never block and everything written can be read back.
class Sink {
 public:
  Sink() : fd_(memfd_create("report", 0)) {}
  ~Sink() { close(fd_); }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] ConsoleOutput plain() const { return ConsoleOutput::plain(fd_); }

  [[nodiscard]] std::string contents() const {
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

// Recognisable stand-ins for control sequences: "<2>" sets colour 2, "<0>" resets.
inline TerminalStyle marker_style(int colors = 8) {
  TerminalStyle style;
  style.colors = colors;
  for (int n = 0; n < 8; ++n) {
    style.setaf[n] = "<" + std::to_string(n) + ">";
  }
  style.reset = "<0>";
  return style;
}

inline constexpr CheckDescriptor kApplies = check("tests::applies_vardenix_fields", nullptr);
inline constexpr CheckDescriptor kRunRel =
    check("tests::run_relocation_is_image_relative", nullptr);
inline constexpr CheckDescriptor kAlign =
    check("tests::section_alignment_uses_absolute_image_address", nullptr);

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

inline constexpr std::string_view kPassSummary =
    "\ntest result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in "
    "0.00s\n\n";

}  // namespace torvel::testing
