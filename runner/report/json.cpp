// The JSON event stream: one object per line, written as each event happens.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "base/utf8.hpp"
#include "runner/report/escape.hpp"
#include "runner/report/writers.hpp"

namespace torvel {
namespace {

// Builds one event line into the writer's buffer; members go in the order they are added.
class Line {
 public:
  explicit Line(std::string& text) : text_(text) {
    text_.clear();
    text_.append("{ ");
  }

  Line& text(std::string_view key, std::string_view value) {
    begin(key);
    text_.push_back('"');
    append_json_escaped(text_, value);
    text_.push_back('"');
    return *this;
  }
  Line& count(std::string_view key, std::uint64_t value) {
    begin(key);
    text_.append(std::to_string(value));
    return *this;
  }
  Line& flag(std::string_view key, bool value) {
    begin(key);
    text_.append(value ? "true" : "false");
    return *this;
  }
  Line& seconds(std::string_view key, Duration value) {
    begin(key);
    append_json_seconds(text_, value);
    return *this;
  }
  // The raw bytes of a check's output, decoded first so that every line is valid UTF-8. Output
  // can be large: it is copied once, into a line sized for it, with room for what follows.
  Line& output(std::string_view key, std::string_view bytes) {
    if (!is_utf8(bytes)) {
      return text(key, utf8_lossy(bytes));
    }
    constexpr std::size_t kRoomAfter = 256;
    text_.reserve(text_.size() + key.size() + json_escaped_size(bytes) + kRoomAfter);
    return text(key, bytes);
  }

  // The finished line, valid until the buffer is used again.
  std::string_view done() {
    text_.append(" }\n");
    return text_;
  }

 private:
  void begin(std::string_view key) {
    if (!first_) text_.append(", ");
    first_ = false;
    text_.push_back('"');
    text_.append(key);
    text_.append("\": ");
  }
  std::string& text_;
  bool first_ = true;
};

class JsonWriter final : public ReportFormatter {
 public:
  JsonWriter(ConsoleOutput out, OutputFlags output_flags)
      : out_(std::move(out)), display_output_(output_flags.display_output) {}

  IoResult discovery_start() override {
    return emit(Line(line_).text("type", "suite").text("event", "discovery"));
  }

  IoResult check_discovered(const CheckDescriptor& check, std::string_view kind_word) override {
    return emit(Line(line_)
                    .text("type", kind_word)
                    .text("event", "discovered")
                    .text("name", check.name)
                    .flag("ignore", check.ignore)
                    .text("ignore_message", check.ignore_message.value_or(""))
                    .text("source_path", check.source_file)
                    .count("start_line", check.start_line)
                    .count("start_col", check.start_col)
                    .count("end_line", check.end_line)
                    .count("end_col", check.end_col));
  }

  IoResult discovery_finish(const DiscoveryState& state) override {
    return emit(Line(line_)
                    .text("type", "suite")
                    .text("event", "completed")
                    .count("tests", state.tests)
                    .count("benchmarks", state.benchmarks)
                    .count("total", state.tests + state.benchmarks)
                    .count("ignored", state.ignored));
  }

  IoResult run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) override {
    Line line(line_);
    line.text("type", "suite").text("event", "started").count("test_count", count);
    if (shuffle_seed) line.count("shuffle_seed", *shuffle_seed);
    return emit(line);
  }

  IoResult check_start(const CheckDescriptor& check) override {
    return emit(Line(line_).text("type", "test").text("event", "started").text("name", check.name));
  }

  IoResult check_timeout(const CheckDescriptor& check) override {
    return emit(Line(line_).text("type", "test").text("event", "timeout").text("name", check.name));
  }

  IoResult check_result(const CheckDescriptor& check, const CheckOutcome& outcome,
                        std::optional<Duration> duration, std::string captured_output) override {
    using Kind = CheckOutcome::Kind;
    Line line(line_);
    line.text("type", "test").text("name", check.name).text("event", event_word(outcome.kind));
    if (duration) line.seconds("exec_time", *duration);
    // A passing check's output is noise unless it was asked for; a failing one's is evidence.
    const bool shown = !captured_output.empty() && (outcome.kind != Kind::Ok || display_output_);
    if (shown) line.output("stdout", captured_output);
    switch (outcome.kind) {
      case Kind::FailedWithMessage:
        line.text("message", outcome.message);
        break;
      case Kind::TimeLimitExceeded:
        line.text("reason", "time limit exceeded");
        break;
      case Kind::Ignored:
        if (const auto reason = ignore_reason(check, outcome)) line.text("message", *reason);
        break;
      case Kind::Bench:
        line.count("median", static_cast<std::uint64_t>(outcome.bench.median_ns))
            .count("deviation", static_cast<std::uint64_t>(outcome.bench.spread_ns));
        break;
      case Kind::Ok:
      case Kind::Failed:
        break;
    }
    return emit(line);
  }

  std::expected<bool, std::error_code> run_finish(const RunState& state) override {
    Line line(line_);
    line.text("type", "suite")
        .text("event", state.failed == 0 ? "ok" : "failed")
        .count("passed", state.passed)
        .count("failed", state.failed)
        .count("ignored", state.ignored)
        .count("measured", state.measured)
        .count("filtered_out", state.filtered_out);
    if (state.run_duration) line.seconds("exec_time", *state.run_duration);
    if (IoResult r = emit(line); !r) return std::unexpected(r.error());
    return state.failed == 0;
  }

 private:
  static std::string_view event_word(CheckOutcome::Kind kind) {
    switch (kind) {
      case CheckOutcome::Kind::Ok:
        return "ok";
      case CheckOutcome::Kind::Ignored:
        return "ignored";
      case CheckOutcome::Kind::Bench:
        return "bench";
      case CheckOutcome::Kind::Failed:
      case CheckOutcome::Kind::FailedWithMessage:
      case CheckOutcome::Kind::TimeLimitExceeded:
        break;
    }
    return "failed";
  }

  // One write per line, so output that checks write themselves while capture is off can only
  // fall between lines, never inside one.
  IoResult emit(Line& line) {
    const IoResult written = out_.write(line.done());
    // One line holding a large output should not keep its memory for the rest of the run.
    constexpr std::size_t kKept = std::size_t{64} << 10;
    if (line_.capacity() > kKept) {
      std::string().swap(line_);
    }
    return written;
  }

  ConsoleOutput out_;
  bool display_output_;
  // Every line is built here, so that a long run does not allocate for each.
  std::string line_;
};

}  // namespace

std::unique_ptr<ReportFormatter> make_json_writer(ConsoleOutput out, OutputFlags output_flags) {
  return std::make_unique<JsonWriter>(std::move(out), output_flags);
}

}  // namespace torvel
