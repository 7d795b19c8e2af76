// The JUnit XML report: results are collected and the whole document is written at the end,
// on one line, because the suite's counts stand in front of the cases. With a JunitDetail it adds
// what CI pages read (writers.hpp); without one it is the plain report, byte for byte.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runner/report/escape.hpp"
#include "runner/report/writers.hpp"

namespace torvel {
namespace {

struct Entry {
  // Owned: the writer keeps them past the check_result call that handed them over. The output is
  // the run's own, handed over rather than copied.
  std::string name;
  CheckKind kind = CheckKind::Unit;
  CheckOutcome outcome;
  Duration duration{0};
  std::string output;
  // Kept with a JunitDetail only.
  std::string source_file;
  std::uint32_t line = 0;
  std::string ignore_message;
};

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const std::size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

struct JunitName {
  std::string_view class_name;
  std::string_view case_name;
};

JunitName junit_name(std::string_view name, CheckKind kind) {
  switch (kind) {
    case CheckKind::Unit: {
      // The module path is the class and the function the case. Separators are found from the
      // left, as a split would find them, so ":::" ends in the case ":".
      std::size_t last = std::string_view::npos;
      for (std::size_t at = name.find("::"); at != std::string_view::npos;
           at = name.find("::", at + 2)) {
        last = at;
      }
      if (last == std::string_view::npos) return {"crate", name};
      return {name.substr(0, last), name.substr(last + 2)};
    }
    case CheckKind::Integration:
      return {"integration", name};
    case CheckKind::Documentation: {
      // "<item> - <where>"; a name without the separator still gets a case of its own, and one
      // with several keeps the rest whole in the case, so nothing of the name is lost.
      const std::size_t sep = name.find(" - ");
      if (sep == std::string_view::npos) return {"documentation", trim(name)};
      return {trim(name.substr(0, sep)), trim(name.substr(sep + 3))};
    }
    case CheckKind::Unknown:
      break;
  }
  return {"unknown", name};
}

// The first line of `text`, without its line feed.
std::string_view first_line(std::string_view text) {
  return text.substr(0, text.find('\n'));
}

// What a failed check's captured output says of its failure: from the first failure report (a
// line "thread '<name>' (<id>) panicked at <where>:") to the end, and the first line of that
// report's message. An output without a report gives itself and its first non-empty line; an
// empty one (the check ran with --nocapture) gives no text and "failed".
struct FailureText {
  std::string_view message;
  std::string_view text;
};
FailureText failure_in(std::string_view output) {
  for (std::size_t at = 0; at < output.size();) {
    const std::size_t end = std::min(output.find('\n', at), output.size());
    const std::string_view line = output.substr(at, end - at);
    if (line.starts_with("thread '") && line.find(") panicked at ") != std::string_view::npos &&
        line.ends_with(":")) {
      const std::string_view text = output.substr(at);
      const std::string_view rest = end < output.size() ? output.substr(end + 1) : "";
      return {first_line(rest), text};
    }
    at = end + 1;
  }
  const std::size_t first = output.find_first_not_of('\n');
  if (first == std::string_view::npos) return {"failed", {}};
  return {first_line(output.substr(first)), output.substr(first)};
}

// <failure message="..." type="...">text</failure>, or without content when the text is empty.
// The text is the one part of the report that spans lines.
void append_failure(std::string& xml, std::string_view type, std::string_view message,
                    std::string_view text) {
  xml.append("<failure message=\"");
  append_xml_attribute(xml, message);
  xml.append("\" type=\"");
  xml.append(type);
  if (text.empty()) {
    xml.append("\"/>");
    return;
  }
  xml.append("\">");
  // Line by line, the line feeds kept as they are: some readers (test-results-parser's) show a
  // character reference in text as it is written.
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    append_xml_attribute(xml, text.substr(at, end - at));
    if (end == text.size()) break;
    xml.push_back('\n');
    at = end + 1;
  }
  xml.append("</failure>");
}

// Appends one case to `xml`, handing `xml` to `drain` between blocks of a large output.
IoResult append_testcase(std::string& xml, const Entry& e, bool display_output, bool detail,
                         const CdataDrain& drain) {
  using Kind = CheckOutcome::Kind;
  if (e.outcome.kind == Kind::Ignored && !detail) return {};  // counted in "skipped" only
  const JunitName n = junit_name(e.name, e.kind);
  xml.append("<testcase classname=\"");
  append_xml_attribute(xml, n.class_name);
  xml.append("\" name=\"");
  append_xml_attribute(xml, n.case_name);
  xml.append("\" time=\"");
  append_json_seconds(xml, e.duration);
  xml.push_back('"');
  if (detail && !e.source_file.empty()) {
    xml.append(" file=\"");
    append_xml_attribute(xml, e.source_file);
    xml.append("\" line=\"");
    xml.append(std::to_string(e.line));
    xml.push_back('"');
  }
  switch (e.outcome.kind) {
    case Kind::Ok:
    case Kind::Bench:
      if (e.output.empty() || !display_output) {
        xml.append("/>");
        return {};
      }
      xml.append("><system-out>");
      if (IoResult r = append_cdata(xml, e.output, drain); !r) return r;
      xml.append("</system-out></testcase>");
      return {};
    case Kind::Failed:
    case Kind::FailedWithMessage:
      if (detail) {
        xml.push_back('>');
        if (e.outcome.kind == Kind::Failed) {
          const FailureText f = failure_in(e.output);
          append_failure(xml, "assert", f.message, f.text);
        } else {
          append_failure(xml, "assert", first_line(e.outcome.message), e.outcome.message);
        }
      } else if (e.outcome.kind == Kind::Failed) {
        xml.append("><failure type=\"assert\"/>");
      } else {
        xml.append("><failure message=\"");
        append_xml_attribute(xml, e.outcome.message);
        xml.append("\" type=\"assert\"/>");
      }
      if (!e.output.empty()) {
        xml.append("<system-out>");
        if (IoResult r = append_cdata(xml, e.output, drain); !r) return r;
        xml.append("</system-out>");
      }
      xml.append("</testcase>");
      return {};
    case Kind::TimeLimitExceeded:
      if (detail) {
        xml.push_back('>');
        append_failure(xml, "timeout", "time limit exceeded", "time limit exceeded");
        xml.append("</testcase>");
        return {};
      }
      xml.append("><failure type=\"timeout\"/></testcase>");
      return {};
    case Kind::Ignored:
      xml.append("><skipped message=\"");
      append_xml_attribute(xml, e.ignore_message.empty() ? "ignored" : e.ignore_message);
      xml.append("\"/></testcase>");
      return {};
  }
  return {};
}

// The wall-clock time in UTC as the JUnit schema's timestamps are written:
// 2026-11-01T09:30:05 (no zone).
std::string utc_timestamp(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  return std::string(text, n);
}

class JunitWriter final : public ReportFormatter {
 public:
  JunitWriter(ConsoleOutput out, OutputFlags output_flags, std::optional<JunitDetail> detail)
      : out_(std::move(out)),
        display_output_(output_flags.display_output),
        detail_(std::move(detail)) {}

  // List mode with this format goes to the console listing, so these are never called.
  IoResult discovery_start() override { return {}; }
  IoResult check_discovered(const CheckDescriptor&, std::string_view) override { return {}; }
  IoResult discovery_finish(const DiscoveryState&) override { return {}; }

  IoResult run_start(std::size_t, std::optional<std::uint64_t>) override {
    if (detail_) timestamp_ = utc_timestamp(detail_->now());
    return out_.write(R"(<?xml version="1.0" encoding="UTF-8"?>)");
  }

  [[nodiscard]] bool starts_silently() const override { return true; }
  IoResult check_start(const CheckDescriptor&) override { return {}; }
  IoResult check_timeout(const CheckDescriptor&) override { return {}; }

  IoResult check_result(const CheckDescriptor& check, const CheckOutcome& outcome,
                        std::optional<Duration> duration, std::string captured_output) override {
    keep(check, outcome, duration, std::move(captured_output));
    return {};
  }

  // The document is one line, written in pieces of about a megabyte once every case is known:
  // each case's output is given back as soon as it has been written, so a large one is never
  // held twice.
  std::expected<bool, std::error_code> run_finish(const RunState& state) override {
    constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
    std::string xml = detail_ ? detailed_head(*detail_, state) : plain_head(state);
    const CdataDrain drain = [&](std::string& piece) -> IoResult {
      if (piece.size() < kPieceBytes) return {};
      IoResult r = out_.write(piece);
      piece.clear();
      return r;
    };
    for (Entry& e : entries_) {
      if (IoResult r = append_testcase(xml, e, display_output_, detail_.has_value(), drain); !r) {
        return std::unexpected(r.error());
      }
      std::string().swap(e.output);
      if (IoResult r = drain(xml); !r) return std::unexpected(r.error());
    }
    entries_.clear();
    xml.append("<system-out/><system-err/></testsuite></testsuites>\n");
    if (IoResult r = out_.write(xml); !r) return std::unexpected(r.error());
    return state.failed == 0;
  }

 private:
  void keep(const CheckDescriptor& check, const CheckOutcome& outcome,
            std::optional<Duration> duration, std::string output) {
    Entry& e = entries_.emplace_back();
    e.name = check.name;
    e.kind = check.kind;
    e.outcome = outcome;
    e.duration = duration.value_or(Duration{0});
    e.output = std::move(output);
    if (detail_) {
      e.source_file = check.source_file;
      e.line = check.start_line;
      e.ignore_message = ignore_reason(check, outcome).value_or("");
    }
  }

  static std::string plain_head(const RunState& state) {
    std::string xml = "<testsuites>";
    xml.append(R"(<testsuite name="test" package="test" id="0" errors="0" failures=")");
    append_counts(xml, state);
    xml.append(" >");
    return xml;
  }

  // failures="F" tests="T" skipped="S", in the plain report's order.
  static void append_counts(std::string& xml, const RunState& state) {
    xml.append(std::to_string(state.failed));
    xml.append("\" tests=\"");
    xml.append(std::to_string(state.total));
    xml.append("\" skipped=\"");
    xml.append(std::to_string(state.ignored));
    xml.push_back('"');
  }

  // The counts on the root too, and the suite's name, id, time and timestamp: readers that merge
  // reports add up the roots, and keep suites of other names or ids apart.
  std::string detailed_head(const JunitDetail& detail, const RunState& state) const {
    std::string seconds;
    append_json_seconds(seconds, state.run_duration.value_or(Duration{0}));
    std::string xml = "<testsuites name=\"";
    append_xml_attribute(xml, detail.suite_name);
    xml.append("\" errors=\"0\" failures=\"");
    append_counts(xml, state);
    xml.append(" time=\"" + seconds + "\">");
    xml.append("<testsuite name=\"");
    append_xml_attribute(xml, detail.suite_name);
    xml.append("\" package=\"");
    append_xml_attribute(xml, detail.suite_name);
    xml.append("\" id=\"" + std::to_string(detail.suite_id) + "\" errors=\"0\" failures=\"");
    append_counts(xml, state);
    xml.append(" time=\"" + seconds + "\" timestamp=\"" + timestamp_ + "\">");
    return xml;
  }

  ConsoleOutput out_;
  bool display_output_;
  std::optional<JunitDetail> detail_;
  std::string timestamp_;
  std::vector<Entry> entries_;
};

}  // namespace

std::optional<JunitDetail> junit_detail_setting(
    const std::optional<std::string>& value, std::string_view program,
    std::optional<std::pair<std::size_t, std::size_t>> shard) {
  if (!value || *value == "0") return std::nullopt;
  JunitDetail detail;
  if (value->empty() || *value == "1") {
    const std::size_t slash = program.rfind('/');
    detail.suite_name = slash == std::string_view::npos ? program : program.substr(slash + 1);
  } else {
    detail.suite_name = *value;
  }
  if (shard) {
    detail.suite_name +=
        " (shard " + std::to_string(shard->first) + " of " + std::to_string(shard->second) + ")";
    detail.suite_id = shard->first;
  }
  return detail;
}

std::unique_ptr<ReportFormatter> make_junit_writer(ConsoleOutput out, OutputFlags output_flags,
                                                   std::optional<JunitDetail> detail) {
  return std::make_unique<JunitWriter>(std::move(out), output_flags, std::move(detail));
}

}  // namespace torvel
