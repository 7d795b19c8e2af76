// The default console report: one line per check, then the sections and the summary.
#include <memory>
#include <string>
#include <utility>

#include "runner/report/closing_sections.hpp"
#include "runner/report/sections.hpp"
#include "runner/report/text.hpp"
#include "runner/report/time_bounds.hpp"
#include "runner/report/writers.hpp"

namespace torvel {
namespace {

// Turns each run event into text and hands it to c_.out in a single write, whose error goes back
// to the caller. A result is used twice: check_result prints its line at once and then gives the
// outcome and captured output to sections_, from which run_finish builds the closing lists. The
// counters and the verdict come from the caller's state instead.
class PrettyWriter final : public ReportFormatter {
 public:
  // sections_ reads its flag from c_ because config has already been moved from, which relies on
  // c_ being declared before sections_.
  explicit PrettyWriter(WriterConfig config)
      : c_(std::move(config)), sections_(c_.output_flags.display_output) {}

  IoResult discovery_start() override { return {}; }

  IoResult check_discovered(const CheckDescriptor& check, std::string_view kind_word) override {
    std::string& piece = line();
    append_listed(piece, check, kind_word);
    return c_.out.write(piece);
  }

  IoResult discovery_finish(const DiscoveryState& state) override {
    std::string piece;
    append_listing_footer(piece, state);
    return c_.out.write(piece);
  }

  IoResult run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) override {
    sections_.expect(count);
    std::string piece;
    append_run_start(piece, count, shuffle_seed);
    return c_.out.write(piece);
  }

  // On one worker the name stands on screen while its check runs; with several, lines would
  // interleave, so each is written whole when its result arrives.
  [[nodiscard]] bool starts_silently() const override { return c_.multithreaded; }
  IoResult check_start(const CheckDescriptor& check) override {
    if (c_.multithreaded) {
      return {};
    }
    // The prefix ends in " ... " with no line feed, leaving the line open for check_result to
    // finish.
    std::string& piece = line();
    append_check_prefix(piece, check, c_.name_width);
    return c_.out.write(piece);
  }

  IoResult check_timeout(const CheckDescriptor& check) override {
    std::string& piece = line();
    append_timeout_line(piece, check);
    return c_.out.write(piece);
  }

  IoResult check_result(const CheckDescriptor& check, const CheckOutcome& outcome,
                        std::optional<Duration> duration, std::string captured_output) override {
    std::string& piece = line();
    // This condition must stay the opposite of the one in check_start, or a name would be printed
    // twice or not at all.
    if (c_.multithreaded) {
      append_check_prefix(piece, check, c_.name_width);
    }
    append_result_word(piece, check, outcome);
    if (c_.timing && duration) {
      append_time_suffix(piece, bounds_for(check.kind, *c_.timing), *duration);
    }
    piece.push_back('\n');
    // A failed write returns before the result is kept, so the closing lists hold just the checks
    // whose line was written.
    if (IoResult r = c_.out.write(piece); !r) return r;
    sections_.keep(check, outcome, std::move(captured_output));
    return {};
  }

  std::expected<bool, std::error_code> run_finish(const RunState& state) override {
    std::string piece;
    if (sections_.display_output()) {
      append_section(piece, "successes", sections_.passes());
    }
    // Each list is tested on its own, so a run whose failures all exceeded the time limit gets no
    // empty "failures" section.
    if (state.failed != 0) {
      if (!sections_.failures().empty()) {
        append_section(piece, "failures", sections_.failures());
      }
      if (!sections_.time_failures().empty()) {
        append_section(piece, "failures (time limit exceeded)", sections_.time_failures());
      }
    }
    append_summary(piece, c_.out, state);
    if (IoResult r = c_.out.write(piece); !r) {
      return std::unexpected(r.error());
    }
    // False means that checks failed, while an error means that the report could not be written.
    return state.failed == 0;
  }

 private:
  // The lines written per check share one buffer, so that a long run does not allocate for each.
  std::string& line() {
    // Clearing invalidates the text of an earlier call, so a method takes the buffer once and
    // writes it before returning.
    line_.clear();
    return line_;
  }

  void append_result_word(std::string& piece, const CheckDescriptor& check,
                          const CheckOutcome& outcome) const {
    switch (outcome.kind) {
      case CheckOutcome::Kind::Ok:
        c_.out.append_styled(piece, "ok", Color::Green);
        break;
      case CheckOutcome::Kind::Failed:
      case CheckOutcome::Kind::FailedWithMessage:
        c_.out.append_styled(piece, "FAILED", Color::Red);
        break;
      case CheckOutcome::Kind::TimeLimitExceeded:
        c_.out.append_styled(piece, "FAILED (time limit exceeded)", Color::Red);
        break;
      case CheckOutcome::Kind::Ignored: {
        // Word and reason are joined first so that one colour covers both, as in "ignored, slow".
        std::string word = "ignored";
        if (const auto reason = ignore_reason(check, outcome)) {
          word.append(", ").append(*reason);
        }
        c_.out.append_styled(piece, word, Color::Yellow);
        break;
      }
      case CheckOutcome::Kind::Bench:
        append_bench_result(piece, outcome.bench);
        piece.pop_back();  // the line feed comes after the time suffix
        break;
    }
  }

  // Slow checks stand out: yellow from the warning bound of their kind, red from the critical.
  void append_time_suffix(std::string& piece, const TimeBounds& bounds, Duration d) const {
    std::string suffix = " <";
    append_fixed_seconds(suffix, d, 3);
    suffix.push_back('>');
    // The critical bound is tested first because a duration past it normally passes the warning
    // bound too. With bounds of 50 and 100 ms, 49 ms stays plain, 50 ms is yellow and 100 ms is
    // red.
    if (d >= bounds.critical) {
      c_.out.append_styled(piece, suffix, Color::Red);
    } else if (d >= bounds.warn) {
      c_.out.append_styled(piece, suffix, Color::Yellow);
    } else {
      piece.append(suffix);
    }
  }

  WriterConfig c_;
  ClosingSections sections_;
  std::string line_;
};

}  // namespace

std::unique_ptr<ReportFormatter> make_pretty_writer(WriterConfig config) {
  return std::make_unique<PrettyWriter>(std::move(config));
}

}  // namespace torvel
