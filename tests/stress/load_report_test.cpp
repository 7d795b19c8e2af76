// The load verifier must accept a real report and reject each way a runner could get one wrong;
// otherwise the load tests would pass whatever the runner wrote.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/stress/pattern.hpp"
#include "tests/stress/stress_cases.hpp"

namespace stress {
namespace {

// Ten checks, the last of which fails.
LoadRun ten_checks() {
  LoadRun run;
  for (std::size_t i = 0; i < 10; ++i) {
    run.indices.push_back(i);
  }
  run.filtered_out = kLoadChecks + kOtherChecks - 10;
  return run;
}

using Mutation = std::function<bool(std::string&)>;

// Replaces the first `from` by `to`; false when there is none.
Mutation replace(std::string from, std::string to) {
  return [from = std::move(from), to = std::move(to)](std::string& text) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) {
      return false;
    }
    text.replace(at, from.size(), to);
    return true;
  };
}

// The line of check `index` from `source` numbered `counter`, as it stands in the report.
std::string line(std::size_t index, Source source, std::size_t counter, bool json) {
  std::string text = load_line(index, source, counter);
  if (json) {
    text.pop_back();
    text += "\\n";
  }
  return text;
}

void expect_verifier_rejects_mutations(const std::string& out, bool json) {
  const LoadRun run = ten_checks();
  LoadFigures figures;
  const auto verify = [&](std::string_view text) {
    return json ? verify_json_stream(text, run, figures) : verify_pretty_report(text, run, figures);
  };
  ASSERT_EQ(verify(out), "");
  EXPECT_EQ(figures.checks, 10U);
  EXPECT_EQ(figures.failed, 1U);

  const std::string l3 = line(3, Source::Err, 5, json);
  const std::string l4 = line(4, Source::Out, 7, json);
  const std::string ok_word = json ? "\"event\": \"ok\"" : "... ok";
  const std::string failed = json ? "\"name\": \"load::check_00009\", \"event\": \"failed\""
                                  : "load::check_00009 ... FAILED";
  const struct {
    const char* name;
    Mutation mutation;
  } cases[] = {
      {"a byte lost", replace(l3, l3.substr(1))},
      {"a byte changed", replace(l3, "X" + l3.substr(1))},
      {"a line twice", replace(l3, l3 + l3)},
      {"a line in another check's output",
       [&](std::string& text) { return replace(l3, "")(text) && replace(l4, l4 + l3)(text); }},
      {"an outcome reported wrong",
       replace(failed, json ? "\"name\": \"load::check_00009\", \"event\": \"ok\""
                            : "load::check_00009 ... ok")},
      {"a passing check reported failed",
       replace(
           "load::check_00002" + std::string(json ? "\", " : " ") + ok_word,
           "load::check_00002" + std::string(json ? "\", \"event\": \"failed\"" : " ... FAILED"))},
      {"the note missing",
       replace(json ? "note: run with `TORVEL_BACKTRACE=1` environment variable "
                      "to display a backtrace\\n"
                    : std::string(kNote),
               "")},
      {"the thread named wrongly",
       replace("runs on thread 'load::check_00005'", "runs on thread 'main'")},
      {"a count wrong",
       replace(json ? "\"passed\": 9" : "9 passed", json ? "\"passed\": 8" : "8 passed")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = out;
    ASSERT_TRUE(c.mutation(text)) << "the text to change is missing";
    EXPECT_NE(verify(text), "");
  }
}

TEST(LoadVerifier, RejectsEveryWayAPrettyReportCanGoWrong) {
  const ProcessResult r = run_stress({"load::check_0000", "--show-output"});
  ASSERT_EQ(r.exit_status, 101) << torvel::testing::describe(r);
  expect_verifier_rejects_mutations(r.out, false);
}

TEST(LoadVerifier, RejectsEveryWayAJsonStreamCanGoWrong) {
  const ProcessResult r =
      run_stress({"load::check_0000", "--show-output", "-Zunstable-options", "--format=json"},
                 torvel::blackbox::kGateEnv);
  ASSERT_EQ(r.exit_status, 101) << torvel::testing::describe(r);
  expect_verifier_rejects_mutations(r.out, true);
  // The stream is read as JSON: a line that is no longer valid is not taken for an event.
  std::string broken = r.out;
  ASSERT_TRUE(replace("\"event\": \"ok\"", "\"event\": ok")(broken));
  LoadFigures figures;
  EXPECT_NE(verify_json_stream(broken, ten_checks(), figures), "");
}

}  // namespace
}  // namespace stress
