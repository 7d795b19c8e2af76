// The JUnit XML report: results are collected and the whole document is written at the end,
// on one line, because the suite's counts stand in front of the cases.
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
  // the run's own, taken over, when the run hands it over with take_check_result.
  std::string name;
  CheckKind kind = CheckKind::Unit;
  CheckOutcome outcome;
  Duration duration{0};
  std::string output;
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

// Appends one case to `xml`, handing `xml` to `drain` between blocks of a large output.
IoResult append_testcase(std::string& xml, const Entry& e, bool display_output,
                         const CdataDrain& drain) {
  using Kind = CheckOutcome::Kind;
  if (e.outcome.kind == Kind::Ignored) return {};  // counted in "skipped" only
  const JunitName n = junit_name(e.name, e.kind);
  xml.append("<testcase classname=\"");
  append_xml_attribute(xml, n.class_name);
  xml.append("\" name=\"");
  append_xml_attribute(xml, n.case_name);
  xml.append("\" time=\"");
  append_json_seconds(xml, e.duration);
  xml.push_back('"');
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
      if (e.outcome.kind == Kind::Failed) {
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
      xml.append("><failure type=\"timeout\"/></testcase>");
      return {};
    case Kind::Ignored:
      return {};
  }
  return {};
}

class JunitWriter final : public ReportFormatter {
 public:
  explicit JunitWriter(ConsoleOutput out) : out_(std::move(out)) {}

  // List mode with this format goes to the console listing, so these are never called.
  IoResult discovery_start() override { return {}; }
  IoResult check_discovered(const CheckDescriptor&, std::string_view) override { return {}; }
  IoResult discovery_finish(const DiscoveryState&) override { return {}; }

  IoResult run_start(std::size_t, std::optional<std::uint64_t>) override {
    return out_.write(R"(<?xml version="1.0" encoding="UTF-8"?>)");
  }

  [[nodiscard]] bool starts_silently() const override { return true; }
  IoResult check_start(const CheckDescriptor&) override { return {}; }
  IoResult check_timeout(const CheckDescriptor&) override { return {}; }

  IoResult check_result(const CheckDescriptor& check, const CheckOutcome& outcome,
                        std::optional<Duration> duration, std::string_view captured_output,
                        const RunState&) override {
    keep(check, outcome, duration, std::string(captured_output));
    return {};
  }
  IoResult take_check_result(const CheckDescriptor& check, const CheckOutcome& outcome,
                             std::optional<Duration> duration, std::string& captured_output,
                             const RunState&) override {
    keep(check, outcome, duration, std::move(captured_output));
    return {};
  }

  // The document is one line, written in pieces of about a megabyte once every case is known:
  // each case's output is given back as soon as it has been written, so a large one is never
  // held twice.
  std::expected<bool, std::error_code> run_finish(const RunState& state) override {
    constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
    std::string xml = "<testsuites>";
    xml.append(R"(<testsuite name="test" package="test" id="0" errors="0" failures=")");
    xml.append(std::to_string(state.failed));
    xml.append("\" tests=\"");
    xml.append(std::to_string(state.total));
    xml.append("\" skipped=\"");
    xml.append(std::to_string(state.ignored));
    xml.append("\" >");
    const CdataDrain drain = [&](std::string& piece) -> IoResult {
      if (piece.size() < kPieceBytes) return {};
      IoResult r = out_.write(piece);
      piece.clear();
      return r;
    };
    for (Entry& e : entries_) {
      if (IoResult r = append_testcase(xml, e, state.output_flags.display_output, drain); !r) {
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
    entries_.push_back(Entry{std::string(check.name), check.kind, outcome,
                             duration.value_or(Duration{0}), std::move(output)});
  }

  ConsoleOutput out_;
  std::vector<Entry> entries_;
};

}  // namespace

std::unique_ptr<ReportFormatter> make_junit_writer(ConsoleOutput out) {
  return std::make_unique<JunitWriter>(std::move(out));
}

}  // namespace torvel
