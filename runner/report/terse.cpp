// The compact console report: one character per check, a line per failure, then the summary.
#include <memory>
#include <string>
#include <utility>

#include "runner/report/closing_sections.hpp"
#include "runner/report/sections.hpp"
#include "runner/report/writers.hpp"

namespace torvel {
namespace {

// Result characters per line before the progress count closes it.
constexpr std::size_t kLineWidth = 87;

class TerseWriter final : public ReportFormatter {
 public:
  explicit TerseWriter(WriterConfig config)
      : c_(std::move(config)), sections_(c_.output_flags.display_output) {}

  IoResult discovery_start() override { return {}; }

  IoResult check_discovered(const CheckDescriptor& check, std::string_view kind_word) override {
    std::string& piece = line();
    append_listed(piece, check, kind_word);
    return c_.out.write(piece);
  }

  // The listing stays bare so that it can be read line by line as names.
  IoResult discovery_finish(const DiscoveryState& /*state*/) override { return {}; }

  IoResult run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) override {
    total_count_ = count;
    sections_.expect(count);
    std::string piece;
    append_run_start(piece, count, shuffle_seed);
    return c_.out.write(piece);
  }

  // A measurement needs its name beside it; plain checks only get a character later.
  [[nodiscard]] bool starts_silently() const override { return c_.multithreaded; }
  IoResult check_start(const CheckDescriptor& check) override {
    if (!check.is_benchmark() || c_.multithreaded) {
      return {};
    }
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
                        std::optional<Duration> /*duration*/,
                        std::string captured_output) override {
    std::string& piece = line();
    switch (outcome.kind) {
      case CheckOutcome::Kind::Ok:
        append_character(piece, ".", Color::Green);
        break;
      case CheckOutcome::Kind::Ignored:
        append_character(piece, "i", Color::Yellow);
        break;
      case CheckOutcome::Kind::Failed:
      case CheckOutcome::Kind::FailedWithMessage:
      case CheckOutcome::Kind::TimeLimitExceeded:
        // A failure gets a line of its own, so a pending line of characters is closed first.
        if (column_ != 0) {
          append_progress(piece);
        }
        ++progress_count_;
        piece.append(check.name).append(" --- ");
        c_.out.append_styled(piece, "FAILED", Color::Red);
        piece.push_back('\n');
        break;
      case CheckOutcome::Kind::Bench:
        if (c_.multithreaded) {
          append_check_prefix(piece, check, c_.name_width);
        }
        append_bench_result(piece, outcome.bench);
        break;
    }
    if (IoResult r = c_.out.write(piece); !r) return r;
    sections_.keep(check, outcome, std::move(captured_output));
    return {};
  }

  std::expected<bool, std::error_code> run_finish(const RunState& state) override {
    std::string piece;
    if (sections_.display_output()) {
      append_section(piece, "successes", sections_.passes());
    }
    // Time-limit failures are counted but not listed: the terse form names only what broke.
    if (state.failed != 0) {
      append_section(piece, "failures", sections_.failures());
    }
    append_summary(piece, c_.out, state);
    if (total_count_ == 1 && state.ignored == 1) {
      const CheckDescriptor& only = *sections_.last_ignored();
      if (only.ignore_message) {
        piece.append("test: ").append(only.name).append(", ignore_message: ");
        piece.append(*only.ignore_message).append("\n\n");
      }
    }
    if (IoResult r = c_.out.write(piece); !r) {
      return std::unexpected(r.error());
    }
    return state.failed == 0;
  }

 private:
  // The pieces written per check share one buffer, so that a long run does not allocate for each.
  std::string& line() {
    line_.clear();
    return line_;
  }

  void append_character(std::string& piece, std::string_view ch, Color color) {
    c_.out.append_styled(piece, ch, color);
    ++progress_count_;
    ++column_;
    if (column_ % (kLineWidth + 1) == kLineWidth) {
      append_progress(piece);
    }
  }

  void append_progress(std::string& piece) {
    piece.push_back(' ');
    piece.append(std::to_string(progress_count_)).push_back('/');
    piece.append(std::to_string(total_count_)).push_back('\n');
    column_ = 0;
  }

  WriterConfig c_;
  ClosingSections sections_;
  std::string line_;
  std::size_t progress_count_ = 0;
  std::size_t column_ = 0;
  std::size_t total_count_ = 0;
};

}  // namespace

std::unique_ptr<ReportFormatter> make_terse_writer(WriterConfig config) {
  return std::make_unique<TerseWriter>(std::move(config));
}

}  // namespace torvel
