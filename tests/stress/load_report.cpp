/*
 * Checks the text a test run printed against the text its load checks must have produced,
 * character by character from front to back. A verifier walks a cursor through the report in the
 * order the report is laid out, rebuilding each expected piece from the pattern functions. The
 * first difference throws, and the entry point turns that into the returned description. Both
 * report formats share one routine for a check's captured output; the JSON path runs it on the
 * decoded text of each result event. Figures and the count of backtrace notes build up along the
 * way, so the final note check must come after the failure count is stored.
 */
#include "tests/stress/load_report.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <source_location>
#include <utility>

#include "tests/stress/pattern.hpp"
#include "tests/support/json_line.hpp"

namespace stress {
namespace {

using torvel::testing::find_member;
using torvel::testing::json_escape;
using torvel::testing::json_event_line;
using torvel::testing::JsonMember;
using torvel::testing::parse_json_object;

// Thrown only by Reader::fail, so that nested steps need no error returns. It is caught in verify,
// and in json, where a difference inside a check's output gets the check's name added.
struct Mismatch {
  std::string what;
};

// A cursor over a report that either finds exactly what is expected next or says where not.
class Reader {
 public:
  // Keeps a view, as do the pieces that until and digits return, so the text must outlive the
  // reader and those pieces.
  explicit Reader(std::string_view text) : text_(text) {}

  // pos_ never passes the end of the text, so substr cannot throw; near the end it yields a
  // shorter view, which compares unequal.
  [[nodiscard]] bool next_is(std::string_view s) const { return text_.substr(pos_, s.size()) == s; }
  // Leaves the position alone when the text differs, so a caller can try another alternative at
  // the same place.
  bool skip_if(std::string_view s) {
    if (!next_is(s)) {
      return false;
    }
    pos_ += s.size();
    return true;
  }
  void expect(std::string_view s) {
    if (!skip_if(s)) {
      fail("expected \"" + json_escape(s.substr(0, 120)) + "\"");
    }
  }
  // The text up to `delimiter`, which is consumed too.
  std::string_view until(std::string_view delimiter) {
    const std::size_t end = text_.find(delimiter, pos_);
    if (end == std::string_view::npos) {
      fail("expected \"" + json_escape(delimiter) + "\"");
    }
    const std::string_view before = text_.substr(pos_, end - pos_);
    pos_ = end + delimiter.size();
    return before;
  }
  std::string_view digits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      ++pos_;
    }
    if (pos_ == start) {
      fail("expected digits");
    }
    return text_.substr(start, pos_ - start);
  }
  void expect_end() const {
    if (pos_ != text_.size()) {
      fail("expected the end");
    }
  }
  // Quotes up to 40 bytes before the position and 80 after it. At position 100 the quote starts at
  // 60; at position 25 it starts at 0, as the subtraction would wrap around.
  [[noreturn]] void fail(const std::string& what) const {
    const std::size_t from = pos_ < 40 ? 0 : pos_ - 40;
    throw Mismatch{what + " at offset " + std::to_string(pos_) + ", after \"" +
                   json_escape(text_.substr(from, pos_ - from)) + "\", found \"" +
                   json_escape(text_.substr(pos_, 80)) + "\""};
  }
  [[nodiscard]] std::size_t pos() const { return pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

struct Verifier {
  const LoadRun& run;
  LoadFigures& figures;
  // The transparent comparison lets slot look up a string_view without building a string.
  std::map<std::string, std::size_t, std::less<>> slot_of;  // name -> place in run.indices
  // Backtrace notes met in all captured outputs so far; expect_one_note compares the total at the
  // end.
  std::size_t notes = 0;

  Verifier(const LoadRun& r, LoadFigures& f) : run(r), figures(f) {
    for (std::size_t slot = 0; slot < run.indices.size(); ++slot) {
      slot_of.emplace(load_name(run.indices[slot]), slot);
    }
  }

  // The reader serves only to give the failure its position.
  std::size_t slot(const Reader& r, std::string_view name) const {
    const auto it = slot_of.find(name);
    if (it == slot_of.end()) {
      r.fail("a check that the run does not select: " + std::string(name));
    }
    return it->second;
  }

  // The whole captured output of load check `index`, and nothing more.
  void captured(Reader& r, std::size_t index) {
    const std::size_t start = r.pos();
    const std::string name = load_name(index);
    const std::string thread = run.own_threads ? name : "main";
    r.expect(load_header(index, thread));
    for (std::size_t i = 0; i < kOutLines; ++i) {
      r.expect(load_line(index, Source::Out, i));
    }
    std::size_t child = 0;
    std::size_t err = 0;
    while (child < kMixedLines || err < kMixedLines) {
      if (child < kMixedLines && r.skip_if(load_line(index, Source::Child, child))) {
        ++child;
      } else if (err < kMixedLines && r.skip_if(load_line(index, Source::Err, err))) {
        ++err;
      } else {
        r.fail("expected child line " + std::to_string(child) + " or standard error line " +
               std::to_string(err) + " of " + name);
      }
    }
    // The check joins its child before it panics, so the failure report can only follow the last
    // mixed line.
    if (load_fails(index)) {
      const std::source_location at = load_failure_site();
      r.expect("\nthread '" + thread + "' (");
      // The number in parentheses differs from run to run, so any digits will do.
      r.digits();
      r.expect(") panicked at " + std::string(at.file_name()) + ":" + std::to_string(at.line()) +
               ":" + std::to_string(at.column()) + ":\n" + load_failure_message(index) + "\n");
      // Optional here, since which failing check carries the note depends on the run; only the
      // total is fixed.
      if (r.skip_if(kNote)) {
        ++notes;
      }
    }
    figures.output_bytes += r.pos() - start;
  }

  // Expects the outputs in the order given, then the title again with the names sorted. With an
  // empty order the two headers follow each other directly, without the extra blank line.
  void section(Reader& r, std::string_view title, const std::vector<std::size_t>& order) {
    const std::string header = "\n" + std::string(title) + ":\n";
    r.expect(header);
    if (!order.empty()) {
      r.expect("\n");
    }
    std::vector<std::string> names;
    for (const std::size_t i : order) {
      names.push_back(load_name(i));
      r.expect("---- " + names.back() + " stdout ----\n");
      captured(r, i);
      r.expect("\n");
    }
    r.expect(header);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      r.expect("    " + name + "\n");
    }
  }

  // One note is due for the whole run if anything failed, however many checks did, and none
  // otherwise. Reads figures.failed, which the caller must have set.
  void expect_one_note(const Reader& r) const {
    const std::size_t wanted = figures.failed > 0 ? 1 : 0;
    if (notes != wanted) {
      r.fail("the backtrace note " + std::to_string(notes) + " times instead of " +
             std::to_string(wanted));
    }
  }

  void pretty(Reader& r) {
    const std::size_t n = run.indices.size();
    r.expect("\nrunning " + std::to_string(n) + (n == 1 ? " test\n" : " tests\n"));
    std::vector<bool> seen(n, false);
    std::vector<std::size_t> passes;
    std::vector<std::size_t> failures;
    for (std::size_t k = 0; k < n; ++k) {
      r.expect("test ");
      const std::string_view name = r.until(" ... ");
      const std::size_t at = slot(r, name);
      const std::size_t i = run.indices[at];
      // Exactly n results are read and none may repeat, so together with the lookup in slot every
      // selected check is reported once.
      if (seen[at]) {
        r.fail("a second result of " + std::string(name));
      }
      seen[at] = true;
      r.expect(load_fails(i) ? "FAILED\n" : "ok\n");
      (load_fails(i) ? failures : passes).push_back(i);
    }
    figures.checks = n;
    figures.failed = failures.size();
    section(r, "successes", passes);
    if (!failures.empty()) {
      section(r, "failures", failures);
    }
    r.expect(std::string("\ntest result: ") + (failures.empty() ? "ok" : "FAILED") + ". " +
             std::to_string(passes.size()) + " passed; " + std::to_string(failures.size()) +
             " failed; 0 ignored; 0 measured; " + std::to_string(run.filtered_out) +
             " filtered out; finished in ");
    r.digits();
    r.expect(".");
    // The time itself is free, but its form is not: "0.05s" passes, "0.5s" does not.
    if (r.digits().size() != 2) {
      r.fail("two decimals expected");
    }
    r.expect("s\n\n");
    r.expect_end();
    expect_one_note(r);
  }

  // Expects the line with its newline, which is cut off for parsing and compared again in the
  // layout check.
  static std::vector<JsonMember> members(const Reader& r, std::string_view line) {
    std::string why;
    std::optional<std::vector<JsonMember>> m =
        parse_json_object(line.substr(0, line.size() - 1), &why);
    if (!m) {
      r.fail("a JSON object (" + why + ")");
    }
    // Read back and written again by the report rules, the line must come out the same.
    if (json_event_line(*m) != line) {
      r.fail("the line laid out as \"" + json_escape(json_event_line(*m)) + "\"");
    }
    return std::move(*m);
  }

  // The members must be exactly these, in this order: a missing, swapped or additional one fails.
  static void expect_keys(const Reader& r, const std::vector<JsonMember>& m,
                          std::initializer_list<std::string_view> keys) {
    std::size_t k = 0;
    for (const std::string_view key : keys) {
      if (k >= m.size() || m[k].key != key) {
        r.fail("member \"" + std::string(key) + "\" in place " + std::to_string(k));
      }
      ++k;
    }
    if (k != m.size()) {
      r.fail("no more members after " + std::to_string(k));
    }
  }

  // A missing member reads as empty text, which then fails the comparison with the expected value.
  static std::string text(const std::vector<JsonMember>& m, std::string_view key) {
    const JsonMember* member = find_member(m, key);
    return member != nullptr ? member->value : std::string();
  }

  void json(Reader& r) {
    const std::size_t n = run.indices.size();
    const std::string first =
        "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": " + std::to_string(n) +
        " }\n";
    r.expect(first);
    std::size_t next_start = 0;
    std::vector<char> state(n, 0);  // 0 waiting, 1 started, 2 reported
    std::size_t passed = 0;
    std::size_t failed = 0;
    // Only results advance the count. Start events are bounded too, since one beyond the n-th
    // fails, so the loop reads at most 2n lines: 20 for ten checks.
    for (std::size_t reported = 0; reported < n;) {
      const std::vector<JsonMember> m = members(r, std::string(r.until("\n")) + "\n");
      if (text(m, "type") != "test") {
        r.fail("a test event");
      }
      if (text(m, "event") == "started") {
        expect_keys(r, m, {"type", "event", "name"});
        // Checks start in run-list order.
        if (next_start >= n || text(m, "name") != load_name(run.indices[next_start])) {
          r.fail("the start of the next check in run-list order");
        }
        state[next_start++] = 1;
        continue;
      }
      expect_keys(r, m, {"type", "name", "event", "stdout"});
      const std::string name = text(m, "name");
      const std::size_t at = slot(r, name);
      const std::size_t i = run.indices[at];
      // Results may come in any order among the started checks, but one before its start event or
      // a second one fails here.
      if (state[at] != 1) {
        r.fail("a result of a check that is started and not yet reported: " + name);
      }
      state[at] = 2;
      ++reported;
      if (text(m, "event") != (load_fails(i) ? "failed" : "ok")) {
        r.fail("the outcome of " + name);
      }
      (load_fails(i) ? failed : passed) += 1;
      const std::string output = text(m, "stdout");
      // The reader starts at the decoded output, so offsets in its failures count from there,
      // while the outer failure adds the offset in the stream.
      Reader inner(output);
      try {
        captured(inner, i);
        inner.expect_end();
      } catch (const Mismatch& m_inner) {
        r.fail("the output of " + name + ": " + m_inner.what);
      }
    }
    figures.checks = n;
    figures.failed = failed;
    const std::vector<JsonMember> last = members(r, std::string(r.until("\n")) + "\n");
    expect_keys(
        r, last,
        {"type", "event", "passed", "failed", "ignored", "measured", "filtered_out", "exec_time"});
    const std::string counts =
        std::string("{ \"type\": \"suite\", \"event\": \"") + (failed == 0 ? "ok" : "failed") +
        "\", \"passed\": " + std::to_string(passed) + ", \"failed\": " + std::to_string(failed) +
        ", \"ignored\": 0, \"measured\": 0, \"filtered_out\": " + std::to_string(run.filtered_out) +
        ", \"exec_time\": ";
    // Compares everything up to the execution time, whose value varies and is not checked. Ten
    // checks with one failure need "passed": 9 and "failed": 1.
    if (!json_event_line(last).starts_with(counts)) {
      r.fail("the counts " + json_escape(counts));
    }
    r.expect_end();
    expect_one_note(r);
  }
};

std::string verify(std::string_view out, const LoadRun& run, LoadFigures& figures, bool json) {
  // Clears what an earlier call left. After a mismatch the figures cover only the part read before
  // it.
  figures = {};
  Verifier verifier(run, figures);
  Reader r(out);
  try {
    if (json) {
      verifier.json(r);
    } else {
      verifier.pretty(r);
    }
  } catch (const Mismatch& m) {
    return m.what;
  }
  return {};
}

}  // namespace

std::string verify_pretty_report(std::string_view out, const LoadRun& run, LoadFigures& figures) {
  return verify(out, run, figures, false);
}

std::string verify_json_stream(std::string_view out, const LoadRun& run, LoadFigures& figures) {
  return verify(out, run, figures, true);
}

}  // namespace stress
