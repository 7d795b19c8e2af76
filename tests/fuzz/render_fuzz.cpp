// Arbitrary bytes through the text rendering of the reports: the quoted debug form, the JSON and
// XML escaping, and the JSON, JUnit and console writers given hostile names, messages and
// captured output. Every JSON line must read back as JSON and give back exactly what it was
// given; every JUnit report must be one well-formed XML line whose values read back as the
// writer's input, cleaned of what XML cannot carry; console reports must stay valid UTF-8.
//
// Input (read with FuzzedDataProvider): a text for the escapers and the quoted form; the run's
// flags; then up to six checks, each with its outcome, kind, name, ignore message, message,
// captured output, duration and whether it outlived the long-running warning.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/debug_str.hpp"
#include "runner/report/console_output.hpp"
#include "runner/report/escape.hpp"
#include "runner/report/report.hpp"
#include "runner/report/text.hpp"
#include "runner/report/writers.hpp"
#include "tests/fuzz/text_model.hpp"
#include "tests/fuzz/xml_check.hpp"
#include "tests/support/json_line.hpp"
#include "tests/support/mem_file.hpp"
#include "tests/support/utf8.hpp"

namespace {

using torvel::CheckOutcome;
using Kind = CheckOutcome::Kind;
using torvel::testing::JsonMember;

// Fuzzer bytes become one text and one invented run of up to six checks, and the process aborts at
// the first expectation that fails, which the fuzzer records as a finding. The text is quoted and
// escaped, compared with a separate statement of the rules and read back. The run is driven
// through each writer by report, and the matching check function examines what was written. All
// reports go to one shared Sink, so each writer has to be made with fresh, which empties it first.
[[noreturn]] void fault(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "render fuzzer: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// Both texts are built before the call even when the condition holds, so an argument must not
// dereference something that the condition is there to test. Where the result of a parse is needed
// later, callers use an if with fault instead.
void require(bool holds, std::string_view what, std::string_view detail = {}) {
  if (!holds) {
    fault(what, detail);
  }
}

// The search continues in the original text behind each match, so inserted text is not searched
// again. That lets a replacement contain the pattern, as the one for "]]>" does. The pattern must
// not be empty: an empty one would match at the same position for ever.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, pos)) {
    out.append(text, pos, at - pos).append(to);
    pos = at + from.size();
  }
  out.append(text, pos);
  text = std::move(out);
}

// The XML reader is given whole documents, so fragments under test are wrapped in an element
// behind this declaration.
constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// The report's destination: a file in memory, emptied for every report.
class Sink : public torvel::testing::MemFile {
 public:
  // Clearing comes before the writer gets the descriptor. The text of the previous report is gone
  // afterwards, so a caller keeps its own copy.
  torvel::ConsoleOutput fresh() const {
    clear();
    return torvel::ConsoleOutput::plain(fd());
  }
};

// ---- The quoted form and the escapers -------------------------------------------------------

using torvel::testing::append_utf8;

// Reads the quoted form back: \" \\ \0 \t \n \r and \u{hex} are its only escapes.
std::optional<std::string> unquote(std::string_view q) {
  // The length is tested first because a single quote character is both front and back and would
  // otherwise pass as a complete form.
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') {
    return std::nullopt;
  }
  std::string out;
  // The bound leaves out the closing quote, so a quote met inside the loop is an unescaped one.
  for (std::size_t i = 1; i + 1 < q.size(); ++i) {
    const char c = q[i];
    if (c == '"') {
      return std::nullopt;
    }
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    // The escaped character must lie before the closing quote. In the three characters quote,
    // backslash, quote, i becomes 2 and 2 + 1 reaches the size, so the form is refused as
    // unterminated.
    if (++i + 1 >= q.size()) {
      return std::nullopt;
    }
    // The continue statements go on with the outer loop; only the case for u leaves the switch and
    // reaches the code below.
    switch (q[i]) {
      case '"':
      case '\\':
        out.push_back(q[i]);
        continue;
      case '0':
        out.push_back('\0');
        continue;
      case 't':
        out.push_back('\t');
        continue;
      case 'n':
        out.push_back('\n');
        continue;
      case 'r':
        out.push_back('\r');
        continue;
      case 'u':
        break;
      default:
        return std::nullopt;
    }
    // The hex digits start at i + 2, so a brace found exactly there means that there are none.
    const std::size_t close = q.find('}', i);
    if (q.substr(i, 2) != "u{" || close == std::string_view::npos || close == i + 2) {
      return std::nullopt;
    }
    std::uint32_t cp = 0;
    const auto [end, ec] = std::from_chars(q.data() + i + 2, q.data() + close, cp, 16);
    // Surrogates and values above 0x10FFFF are not characters, and UTF-8 has no valid form for
    // them.
    if (ec != std::errc() || end != q.data() + close || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return std::nullopt;
    }
    append_utf8(out, static_cast<char32_t>(cp));
    // Puts i on the brace; the loop's own increment then steps past it.
    i = close;
  }
  return out;
}

void check_quoted(std::string_view bytes) {
  // Texts of this project are valid UTF-8, the quoted form's precondition.
  const std::string text = fuzz_model::utf8_lossy(bytes);
  const std::string q = torvel::quoted(text);
  require(fuzz_model::valid_utf8(q), "quoted: not valid UTF-8", q);
  for (const char c : q) {
    // Where char is signed, the bytes of a multi-byte character are negative and would fail the
    // test against 0x20, hence the conversion.
    const auto b = static_cast<unsigned char>(c);
    require(b >= 0x20 && b != 0x7F, "quoted: a control character left raw", q);
  }
  // An unreadable form gives nullopt, which never equals the text, so this one comparison covers
  // both failures.
  require(unquote(q) == text, "quoted: does not read back as the text", q);
}

// The CDATA rule of the report: the four replacements over the whole text, then the wrapping.
std::string cdata_by_the_rule(std::string text) {
  // Has to come first, because the next two replacements insert "]]>" themselves and those must
  // not be split. The text a]]>b becomes a]]]]><![CDATA[>b, so the terminator is spread over two
  // sections.
  replace_all(text, "]]>", "]]]]><![CDATA[>");
  replace_all(text, "<?", "<]]><![CDATA[?");
  // Closes the section, writes the line feed as a character reference and opens a new section,
  // since a reference inside CDATA would be read as plain text.
  replace_all(text, "\n", "]]>&#xA;<![CDATA[");
  // Two line feeds in a row leave an empty section between their references, and this removes it.
  // The wrapping is added afterwards, so empty sections at the very start or end remain.
  replace_all(text, "<![CDATA[]]>", "");
  return "<![CDATA[" + text + "]]>";
}

std::string attribute_by_the_rule(std::string text) {
  // The ampersand goes first; done later, it would escape the entities already inserted and turn
  // &lt; into &amp;lt;.
  replace_all(text, "&", "&amp;");
  replace_all(text, "<", "&lt;");
  replace_all(text, ">", "&gt;");
  replace_all(text, "\"", "&quot;");
  replace_all(text, "\n", "&#xA;");
  return text;
}

// Each escaper is tested twice: against the rule spelled out here, which pins the exact form, and
// by reading the result back, which would also show a mistake in the rule itself. JSON must return
// the raw bytes, while XML can return only the decoded text with excluded characters replaced.
void check_escapers(std::string_view bytes) {
  std::string json;
  torvel::append_json_escaped(json, bytes);
  require(json == torvel::testing::json_escape(bytes), "JSON escaping differs from the rule", json);
  std::string why;
  const auto members =
      torvel::testing::parse_json_object("{ \"v\": \"" + json + "\" }", &why, /*any_bytes=*/true);
  require(members && members->size() == 1 && (*members)[0].value == bytes,
          "JSON escaping does not read back as the bytes", why);

  // What XML can carry of the bytes: decoded, and the characters it excludes replaced.
  const std::string clean = fuzz_model::xml_chars(fuzz_model::utf8_lossy(bytes));
  std::string attribute;
  torvel::append_xml_attribute(attribute, bytes);
  require(attribute == attribute_by_the_rule(clean), "XML attribute differs from the rule",
          attribute);
  const auto element =
      fuzz_xml::parse_document(std::string(kDeclaration) + "<e a=\"" + attribute + "\"/>", &why);
  require(element && element->attribute("a") && *element->attribute("a") == clean,
          "XML attribute does not read back", why);

  std::string cdata;
  torvel::append_cdata(cdata, bytes);
  // The JUnit report is a single line, so a line feed from captured output must not come through
  // as itself.
  require(cdata.find('\n') == std::string::npos, "CDATA holds a line feed", cdata);
  // The rule taken literally would turn "<![CDATA[" before a line feed into markup of its own;
  // the writer keeps such text whole, so it is compared by what it reads back only.
  if (clean.find("<![CDATA[\n") == std::string::npos) {
    require(cdata == cdata_by_the_rule(clean), "CDATA differs from the rule", cdata);
  }
  // The reader joins neighbouring sections and character references into one text, so the
  // splitting must be invisible here.
  const auto holder =
      fuzz_xml::parse_document(std::string(kDeclaration) + "<e>" + cdata + "</e>", &why);
  require(holder && holder->text == clean, "CDATA does not read back", why + "\n" + cdata);
}

// ---- The writers --------------------------------------------------------------------------

struct Check {
  // The outcome selects which of the other fields count. Fields it does not use may still be
  // filled, and the writers must then leave them out.
  Kind outcome = Kind::Ok;
  torvel::CheckKind kind = torvel::CheckKind::Unit;
  std::string name;
  std::optional<std::string> ignore_message;
  std::string message;
  std::string output;
  std::optional<torvel::Duration> duration;
  bool outlived_warning = false;

  [[nodiscard]] torvel::CheckDescriptor descriptor() const {
    torvel::CheckDescriptor d;
    d.name = name;
    // Only the outcome decides whether the check is ignored, so a check that ran may carry an
    // ignore message as well; check_json expects that message for ignored checks only.
    d.ignore = outcome == Kind::Ignored;
    if (ignore_message) {
      d.ignore_message = std::string_view(*ignore_message);
    }
    d.kind = kind;
    return d;
  }
  [[nodiscard]] CheckOutcome result() const {
    CheckOutcome o;
    o.kind = outcome;
    if (outcome == Kind::FailedWithMessage) {
      o.message = message;
    }
    if (outcome == Kind::Bench) {
      // The figures come from text lengths and so vary without using up more input: a message of 3
      // bytes gives a median of 3001.5.
      o.bench = {static_cast<double>(message.size()) * 1000.5, static_cast<double>(output.size()),
                 0};
    }
    return o;
  }
};

struct Run {
  std::vector<Check> checks;
  std::optional<std::uint64_t> seed;
  bool display_output = false;
  std::size_t filtered_out = 0;
  std::optional<torvel::Duration> run_duration;
};

// The order of the Consume calls is the input format. Adding, removing or moving one changes what
// existing corpus files mean.
Run read_run(FuzzedDataProvider& in) {
  Run run;
  run.display_output = in.ConsumeBool();
  if (in.ConsumeBool()) {
    run.seed = in.ConsumeIntegral<std::uint64_t>();
  }
  run.filtered_out = in.ConsumeIntegralInRange<std::size_t>(0, 1000);
  if (in.ConsumeBool()) {
    // The upper bound in nanoseconds is one million seconds, a little over eleven days.
    run.run_duration =
        torvel::Duration(in.ConsumeIntegralInRange<std::int64_t>(0, 1'000'000'000'000'000));
  }
  static constexpr Kind kOutcomes[] = {
      Kind::Ok,   Kind::Failed, Kind::FailedWithMessage, Kind::Ignored, Kind::TimeLimitExceeded,
      Kind::Bench};
  static constexpr torvel::CheckKind kKinds[] = {
      torvel::CheckKind::Unit, torvel::CheckKind::Integration, torvel::CheckKind::Documentation,
      torvel::CheckKind::Unknown};
  // Once the input is used up, the provider returns lowest values and empty strings, so the last
  // check may be partly default. An input that ends before this loop gives a run without checks,
  // which the writers must handle too.
  while (in.remaining_bytes() > 0 && run.checks.size() < 6) {
    Check c;
    c.outcome = kOutcomes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kOutcomes) - 1)];
    c.kind = kKinds[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kKinds) - 1)];
    // Names and ignore messages are registered texts, valid UTF-8 by construction.
    c.name = fuzz_model::utf8_lossy(in.ConsumeRandomLengthString(64));
    if (in.ConsumeBool()) {
      c.ignore_message = fuzz_model::utf8_lossy(in.ConsumeRandomLengthString(64));
    }
    // Message and output stay arbitrary bytes, unlike the names above, because the writers have to
    // cope with invalid UTF-8 in them.
    c.message = in.ConsumeRandomLengthString(256);
    c.output = in.ConsumeRandomLengthString(4096);
    if (in.ConsumeBool()) {
      c.duration =
          torvel::Duration(in.ConsumeIntegralInRange<std::int64_t>(0, 1'000'000'000'000'000));
    }
    c.outlived_warning = in.ConsumeBool();
    run.checks.push_back(std::move(c));
  }
  return run;
}

// Drives a writer as the runner does and returns what it wrote.
std::string report(Sink& sink, torvel::ReportFormatter& writer, const Run& run) {
  torvel::RunState state;
  state.total = run.checks.size();
  state.filtered_out = run.filtered_out;
  require(writer.run_start(run.checks.size(), run.seed).has_value(), "run_start failed");
  // The state refers to the records, so they stay put until run_finish.
  std::vector<torvel::CheckDescriptor> records;
  // With all the room taken up front, emplace_back does not reallocate, and references handed to
  // the writer for earlier checks stay valid.
  records.reserve(run.checks.size());
  for (const Check& c : run.checks) {
    const torvel::CheckDescriptor& d = records.emplace_back(c.descriptor());
    require(writer.check_start(d).has_value(), "check_start failed");
    if (c.outlived_warning) {
      require(writer.check_timeout(d).has_value(), "check_timeout failed");
    }
    const CheckOutcome outcome = c.result();
    require(writer.check_result(d, outcome, c.duration, c.output).has_value(),
            "check_result failed");
    // The totals are counted here because run_finish receives them from its caller. An exceeded
    // time limit counts as a failure.
    switch (c.outcome) {
      case Kind::Ok:
        ++state.passed;
        break;
      case Kind::Failed:
      case Kind::FailedWithMessage:
      case Kind::TimeLimitExceeded:
        ++state.failed;
        break;
      case Kind::Ignored:
        ++state.ignored;
        break;
      case Kind::Bench:
        ++state.measured;
        break;
    }
  }
  state.run_duration = run.run_duration;
  const auto finished = writer.run_finish(state);
  // The writer must report success exactly when nothing failed, so a run without checks succeeds.
  require(finished.has_value() && *finished == (state.failed == 0), "run_finish result wrong");
  return sink.text();
}

// The result is compared for exact equality, so the steps matter: 1'500'000'000 ns becomes 1 +
// 0.5, while dividing the whole count at once could round the last bit differently for other
// values.
double seconds(torvel::Duration d) {
  const std::int64_t ns = d.count();
  // Whole seconds and the fraction apart, as the reports convert them.
  const std::int64_t whole = ns / 1'000'000'000;
  const std::int64_t nanos = ns % 1'000'000'000;
  return static_cast<double>(whole) + static_cast<double>(nanos) / 1e9;
}

// A duration as the reports write it: positional, no exponent, reading back as its double.
void check_seconds(std::string_view written, torvel::Duration d) {
  // from_chars would accept an exponent, so it has to be ruled out separately.
  require(written.find_first_of("eE") == std::string_view::npos, "duration with an exponent",
          written);
  double back = -1;
  const auto [end, ec] = std::from_chars(written.data(), written.data() + written.size(), back);
  // Stopping short of the end is a failure as well, so trailing characters after a valid number
  // are noticed.
  require(ec == std::errc() && end == written.data() + written.size() && back == seconds(d),
          "duration does not read back", written);
}

// The views keep their line feed and point into the text, so the text must outlive them. A last
// line without a line feed ends the process instead of being dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    require(nl != std::string_view::npos, "JSON: a line without its line feed", std::string(text));
    lines.push_back(text.substr(0, nl + 1));
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// One JSON line: valid, laid out exactly by the rules, with these members in this order.
std::vector<JsonMember> json_event(std::string_view line, bool any_bytes,
                                   const std::vector<std::string_view>& keys) {
  std::string why;
  // The line feed is cut off for the parser, which relies on lines_of having left one at the end
  // of each line.
  const auto members =
      torvel::testing::parse_json_object(line.substr(0, line.size() - 1), &why, any_bytes);
  if (!members) {
    fault("JSON: a line that does not read as JSON", why + "\n" + std::string(line));
  }
  // Writing the members out again and comparing catches differences in layout that a JSON parser
  // would accept.
  require(torvel::testing::json_event_line(*members) == line,
          "JSON: a line not laid out by the rules", std::string(line));
  require(members->size() == keys.size(), "JSON: wrong members", std::string(line));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    require((*members)[i].key == keys[i], "JSON: wrong member order", std::string(line));
  }
  return *members;
}

// Returns a reference into the given vector, so callers keep that vector in a variable and do not
// pass a temporary.
const std::string& value(const std::vector<JsonMember>& m, std::string_view key) {
  const JsonMember* member = torvel::testing::find_member(m, key);
  require(member != nullptr, "JSON: a member is missing", key);
  return member->value;
}

// Walks the lines in step with the checks: one for the start of the run, then per check a start,
// perhaps a timeout and a result, and one for the end. The expected keys are built in the order in
// which the writer must emit them.
void check_json(Sink& sink, const Run& run) {
  const auto writer =
      torvel::make_json_writer(sink.fresh(), {.display_output = run.display_output});
  const std::string out = report(sink, *writer, run);
  const std::vector<std::string_view> lines = lines_of(out);
  std::size_t at = 0;
  const auto next = [&] {
    require(at < lines.size(), "JSON: lines missing", out);
    return lines[at++];
  };
  std::vector<std::string_view> keys = {"type", "event", "test_count"};
  if (run.seed) {
    keys.push_back("shuffle_seed");
  }
  json_event(next(), false, keys);
  std::size_t failed = 0;
  for (const Check& c : run.checks) {
    const auto started = json_event(next(), false, {"type", "event", "name"});
    require(value(started, "name") == c.name, "JSON: the started name differs");
    if (c.outlived_warning) {
      const auto timeout = json_event(next(), false, {"type", "event", "name"});
      require(value(timeout, "event") == "timeout", "JSON: no timeout event");
    }
    keys = {"type", "name", "event"};
    if (c.duration) {
      keys.push_back("exec_time");
    }
    // Output of a passing check appears only when it was asked for; for the other outcomes any
    // output that is not empty is shown.
    const bool shown = !c.output.empty() && (c.outcome != Kind::Ok || run.display_output);
    if (shown) {
      keys.push_back("stdout");
    }
    // At most one of these endings applies, and each comes after the duration and the output. An
    // ignored check without a message adds no key at all.
    if (c.outcome == Kind::FailedWithMessage || (c.outcome == Kind::Ignored && c.ignore_message)) {
      keys.push_back("message");
    } else if (c.outcome == Kind::TimeLimitExceeded) {
      keys.push_back("reason");
    } else if (c.outcome == Kind::Bench) {
      keys.insert(keys.end(), {"median", "deviation"});
    }
    // The message is copied byte for byte; only captured output is decoded first.
    const bool raw_message =
        c.outcome == Kind::FailedWithMessage && !fuzz_model::valid_utf8(c.message);
    const auto result = json_event(next(), raw_message, keys);
    require(value(result, "name") == c.name, "JSON: the result name differs");
    if (c.duration) {
      check_seconds(value(result, "exec_time"), *c.duration);
    }
    if (shown) {
      require(value(result, "stdout") == fuzz_model::utf8_lossy(c.output),
              "JSON: stdout does not read back as the decoded output");
    }
    if (c.outcome == Kind::FailedWithMessage) {
      require(value(result, "message") == c.message, "JSON: the message differs");
    } else if (c.outcome == Kind::Ignored && c.ignore_message) {
      require(value(result, "message") == *c.ignore_message, "JSON: the ignore message differs");
    }
    // Uses the library's own classification of failures, so the total is checked against
    // is_failure and not only against the count made in report.
    failed += CheckOutcome{c.outcome, {}, {}}.is_failure() ? 1 : 0;
  }
  keys = {"type", "event", "passed", "failed", "ignored", "measured", "filtered_out"};
  if (run.run_duration) {
    keys.push_back("exec_time");
  }
  const auto last = json_event(next(), false, keys);
  require(value(last, "failed") == std::to_string(failed), "JSON: the failed count differs");
  if (run.run_duration) {
    check_seconds(value(last, "exec_time"), *run.run_duration);
  }
  // Lines beyond the expected ones would otherwise go unnoticed, since next only detects missing
  // ones.
  require(at == lines.size(), "JSON: lines left over", out);
}

struct JunitName {
  std::string class_name;
  std::string case_name;
};

// The naming rule for the kinds it fixes; nullopt where the rule leaves the name to the writer.
std::optional<JunitName> junit_name(const Check& c) {
  switch (c.kind) {
    case torvel::CheckKind::Unit: {
      // The last separator that a split from the left finds: in ":::" the first two colons.
      std::size_t sep = std::string::npos;
      // In a:::b the first match is at 1 and the search resumes at 3, which finds nothing more, so
      // the class is "a" and the case is ":b". Searching from the right would give "a:" and "b"
      // instead.
      for (std::size_t at = c.name.find("::"); at != std::string::npos;
           at = c.name.find("::", at + 2)) {
        sep = at;
      }
      if (sep == std::string::npos) {
        return JunitName{"crate", c.name};
      }
      return JunitName{c.name.substr(0, sep), c.name.substr(sep + 2)};
    }
    case torvel::CheckKind::Integration:
      return JunitName{"integration", c.name};
    case torvel::CheckKind::Unknown:
      return JunitName{"unknown", c.name};
    case torvel::CheckKind::Documentation:
      break;
  }
  return std::nullopt;
}

void check_junit(Sink& sink, const Run& run) {
  const auto writer =
      torvel::make_junit_writer(sink.fresh(), {.display_output = run.display_output});
  const std::string out = report(sink, *writer, run);
  // The first line feed must also be the last character, which checks for one line and for its
  // ending together.
  require(!out.empty() && out.find('\n') == out.size() - 1,
          "JUnit: the report is not one line ending in a line feed", out);
  std::string why;
  const auto root = fuzz_xml::parse_document(std::string_view(out).substr(0, out.size() - 1), &why);
  if (!root) {
    fault("JUnit: not well-formed XML", why + "\n" + out);
  }
  require(root->name == "testsuites" && root->children.size() == 1, "JUnit: wrong root", out);
  const fuzz_xml::Element& suite = root->children[0];
  require(suite.name == "testsuite" && suite.attributes.size() == 7, "JUnit: wrong suite", out);
  std::size_t failed = 0;
  std::size_t ignored = 0;
  std::size_t next = 0;
  for (const Check& c : run.checks) {
    // Ignored checks have no testcase in this report and appear only in the skipped count. The
    // index next therefore moves on only for the other outcomes and may lag behind the position in
    // the run.
    if (c.outcome == Kind::Ignored) {
      ++ignored;
      continue;
    }
    require(next < suite.children.size(), "JUnit: a testcase is missing", out);
    const fuzz_xml::Element& tc = suite.children[next++];
    require(tc.name == "testcase" && tc.attributes.size() == 3, "JUnit: wrong testcase", out);
    if (const std::optional<JunitName> n = junit_name(c)) {
      require(*tc.attribute("classname") == fuzz_model::xml_chars(n->class_name) &&
                  *tc.attribute("name") == fuzz_model::xml_chars(n->case_name),
              "JUnit: the names differ", out);
    }
    // A check without a measured duration must still carry a time, which reads back as zero.
    check_seconds(*tc.attribute("time"), c.duration.value_or(torvel::Duration(0)));
    const std::string clean_output = fuzz_model::xml_chars(fuzz_model::utf8_lossy(c.output));
    const auto expect_output = [&](const fuzz_xml::Element& e) {
      require(e.name == "system-out" && e.text == clean_output && e.children.empty(),
              "JUnit: the output does not read back", out);
    };
    switch (c.outcome) {
      case Kind::Ok:
      case Kind::Bench:
        if (!c.output.empty() && run.display_output) {
          require(tc.children.size() == 1, "JUnit: passing output missing", out);
          expect_output(tc.children[0]);
        } else {
          require(tc.children.empty(), "JUnit: a passing testcase with content", out);
        }
        break;
      case Kind::Failed:
      case Kind::FailedWithMessage: {
        ++failed;
        // The failure element always comes first; the output follows as a second child only when
        // there is some.
        require(tc.children.size() == (c.output.empty() ? 1U : 2U), "JUnit: failure content", out);
        const fuzz_xml::Element& failure = tc.children[0];
        require(failure.name == "failure" && *failure.attribute("type") == "assert",
                "JUnit: no assert failure", out);
        if (c.outcome == Kind::FailedWithMessage) {
          require(failure.attribute("message") != nullptr &&
                      *failure.attribute("message") ==
                          fuzz_model::xml_chars(fuzz_model::utf8_lossy(c.message)),
                  "JUnit: the failure message does not read back", out);
        }
        if (!c.output.empty()) {
          expect_output(tc.children[1]);
        }
        break;
      }
      case Kind::TimeLimitExceeded:
        ++failed;
        // A single child is required even when the check has output, so a timeout must be reported
        // without it.
        require(tc.children.size() == 1 && *tc.children[0].attribute("type") == "timeout",
                "JUnit: no timeout failure", out);
        break;
      case Kind::Ignored:
        break;
    }
  }
  // After the last testcase exactly two elements remain. Testing the count first keeps the two
  // index accesses within range.
  require(next + 2 == suite.children.size() && suite.children[next].name == "system-out" &&
              suite.children[next + 1].name == "system-err",
          "JUnit: the suite does not end in system-out and system-err", out);
  require(*suite.attribute("failures") == std::to_string(failed) &&
              *suite.attribute("tests") == std::to_string(run.checks.size()) &&
              *suite.attribute("skipped") == std::to_string(ignored),
          "JUnit: the suite's counts differ", out);
}

// The detailed report (TORVEL_JUNIT_DETAIL) of the same run: well-formed, one testcase per check
// in order, ignored ones included, every failure with a message and every ignored check with a
// skip, and the counts on the root and the suite.
void check_junit_detail(Sink& sink, const Run& run) {
  torvel::JunitDetail detail;
  // The name holds characters that XML reserves, so it reads back correctly only if the writer
  // escapes it.
  detail.suite_name = "fuzz <&\"> suite";
  const auto writer =
      torvel::make_junit_writer(sink.fresh(), {.display_output = run.display_output}, detail);
  const std::string out = report(sink, *writer, run);
  require(!out.empty() && out.back() == '\n', "JUnit detail: no final line feed", out);
  std::string why;
  const auto root = fuzz_xml::parse_document(std::string_view(out).substr(0, out.size() - 1), &why);
  if (!root) {
    fault("JUnit detail: not well-formed XML", why + "\n" + out);
  }
  require(root->name == "testsuites" && root->children.size() == 1 &&
              *root->attribute("name") == detail.suite_name,
          "JUnit detail: wrong root", out);
  const fuzz_xml::Element& suite = root->children[0];
  require(suite.name == "testsuite" && *suite.attribute("name") == detail.suite_name &&
              suite.children.size() == run.checks.size() + 2,
          "JUnit detail: wrong suite", out);
  std::size_t failed = 0;
  std::size_t ignored = 0;
  // Ignored checks have a testcase here too, so one index serves both lists; the size test above
  // has already made sure that it stays in range.
  for (std::size_t i = 0; i < run.checks.size(); ++i) {
    const Check& c = run.checks[i];
    const fuzz_xml::Element& tc = suite.children[i];
    require(tc.name == "testcase", "JUnit detail: a testcase is missing", out);
    // An empty name stands for a testcase without children, so the conditions below can compare it
    // without indexing an empty list.
    const std::string first = tc.children.empty() ? std::string() : tc.children[0].name;
    switch (c.outcome) {
      case Kind::Ok:
      case Kind::Bench:
        require(first != "failure" && first != "skipped", "JUnit detail: a pass fails", out);
        break;
      case Kind::Failed:
      case Kind::FailedWithMessage:
      case Kind::TimeLimitExceeded:
        ++failed;
        // The comparison with "failure" comes first and proves that a child exists before its
        // attribute is read. The element's text is compared only for the outcome that carries a
        // message.
        require(
            first == "failure" && tc.children[0].attribute("message") != nullptr &&
                (c.outcome != Kind::FailedWithMessage ||
                 tc.children[0].text == fuzz_model::xml_chars(fuzz_model::utf8_lossy(c.message))),
            "JUnit detail: a failure without its message or text", out);
        break;
      case Kind::Ignored:
        ++ignored;
        require(first == "skipped" && tc.children[0].attribute("message") != nullptr,
                "JUnit detail: an ignored check is not skipped", out);
        break;
    }
  }
  for (const fuzz_xml::Element* e : {&*root, &suite}) {
    require(*e->attribute("failures") == std::to_string(failed) &&
                *e->attribute("tests") == std::to_string(run.checks.size()) &&
                *e->attribute("skipped") == std::to_string(ignored),
            "JUnit detail: the counts differ", out);
  }
}

// The console reports decode captured output, so whatever the checks wrote they stay UTF-8.
void check_console(Sink& sink, const Run& run) {
  for (const bool terse : {false, true}) {
    // Built anew on each pass, because the configuration is moved into its writer and the sink
    // must be emptied between the two reports.
    torvel::WriterConfig config{sink.fresh(),
                                run.checks.size() > 1,
                                std::nullopt,
                                0,
                                {.display_output = run.display_output}};
    std::unique_ptr<torvel::ReportFormatter> writer;
    if (terse) {
      writer = torvel::make_terse_writer(std::move(config));
    } else {
      writer = torvel::make_pretty_writer(std::move(config));
    }
    const std::string out = report(sink, *writer, run);
    // Messages go in unchanged, like the JSON writer's; only output is decoded.
    bool raw = false;
    for (const Check& c : run.checks) {
      raw = raw || (c.outcome == Kind::FailedWithMessage && !fuzz_model::valid_utf8(c.message));
    }
    // A message that is itself invalid UTF-8 may make the report invalid, so only runs without
    // such a message are held to the rule.
    require(raw || fuzz_model::valid_utf8(out), "console report is not valid UTF-8", out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Kept across inputs so that the memory file is not created again each time; nothing carries
  // over, because fresh empties it before each report.
  static Sink sink;
  FuzzedDataProvider in(data, size);
  // Taken from the input before the run, so the text cases are reached even by short inputs that
  // leave nothing for checks.
  const std::string text = in.ConsumeRandomLengthString(4096);
  check_quoted(text);
  check_escapers(text);
  const Run run = read_run(in);
  check_json(sink, run);
  check_junit(sink, run);
  check_junit_detail(sink, run);
  check_console(sink, run);
  return 0;
}
