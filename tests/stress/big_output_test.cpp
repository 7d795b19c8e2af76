// One check writes 256 MiB: the report must carry all of it, byte for byte, and the runner must
// not need much more memory than the output itself takes, although it keeps it until the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "tests/stress/pattern.hpp"
#include "tests/stress/stream_process.hpp"
#include "tests/stress/stress_cases.hpp"
#include "tests/support/mask.hpp"

namespace stress {
namespace {

// Compares a stream with what it should be as the pieces arrive, so that 256 MiB never has to be
// held by the test: a known head, then generated lines, then a tail kept whole for the caller.
class ExpectedStream {
 public:
  ExpectedStream(std::string head, std::size_t lines, std::function<std::string(std::size_t)> line)
      : head_(std::move(head)), lines_(lines), line_(std::move(line)) {}

  // False from the first difference on.
  bool feed(std::string_view piece) {
    while (!piece.empty()) {
      std::string_view want;
      if (head_pos_ < head_.size()) {
        want = std::string_view(head_).substr(head_pos_);
      } else if (next_line_ < lines_) {
        if (in_line_ == 0) {
          current_ = line_(next_line_);
        }
        want = std::string_view(current_).substr(in_line_);
      } else {
        tail_.append(piece);
        return true;
      }
      const std::size_t n = std::min(want.size(), piece.size());
      if (piece.substr(0, n) != want.substr(0, n)) {
        problem_ =
            "a difference within the " + std::to_string(n) + " bytes from offset " +
            std::to_string(offset_) +
            (head_pos_ < head_.size() ? " (head)" : " (line " + std::to_string(next_line_) + ")");
        return false;
      }
      if (head_pos_ < head_.size()) {
        head_pos_ += n;
      } else {
        in_line_ += n;
        if (in_line_ == current_.size()) {
          in_line_ = 0;
          ++next_line_;
        }
      }
      offset_ += n;
      piece.remove_prefix(n);
    }
    return true;
  }

  [[nodiscard]] const std::string& problem() const { return problem_; }
  [[nodiscard]] const std::string& tail() const { return tail_; }
  [[nodiscard]] std::size_t lines_seen() const { return next_line_; }

 private:
  std::string head_;
  std::size_t lines_;
  std::function<std::string(std::size_t)> line_;
  std::size_t head_pos_ = 0;
  std::size_t next_line_ = 0;
  std::size_t in_line_ = 0;
  std::uint64_t offset_ = 0;
  std::string current_;
  std::string tail_;
  std::string problem_;
};

// Whatever the pieces' boundaries, the comparison finds a changed, lost or extra byte.
TEST(ExpectedStream, FindsEveryDifferenceWhereverThePiecesBreak) {
  const auto line = [](std::size_t n) { return "line " + std::to_string(n) + "\n"; };
  const std::string right = "head\nline 0\nline 1\nline 2\ntail";
  const struct {
    std::string stream;
    bool same;
    std::size_t lines;
  } cases[] = {
      {right, true, 3},
      {"head\nline 0\nline 9\nline 2\ntail", false, 1},
      {"hXad\nline 0\nline 1\nline 2\ntail", false, 0},
      {"head\nline 0\nline 2\ntail", false, 1},
      {"head\nline 0\nline 1\n", true, 2},
  };
  for (const auto& c : cases) {
    for (std::size_t size = 1; size <= 8; ++size) {
      SCOPED_TRACE(c.stream + " in pieces of " + std::to_string(size));
      ExpectedStream expected("head\n", 3, line);
      bool same = true;
      for (std::size_t at = 0; same && at < c.stream.size(); at += size) {
        same = expected.feed(std::string_view(c.stream).substr(at, size));
      }
      EXPECT_EQ(same, c.same);
      EXPECT_EQ(expected.problem().empty(), c.same);
      EXPECT_EQ(expected.lines_seen(), c.lines);
      EXPECT_EQ(expected.tail(), c.same && c.lines == 3 ? "tail" : "");
    }
  }
}

const std::string kName(kBigName);
const std::string kFilteredOut = std::to_string(kLoadChecks + kOtherChecks - 1);

std::string json_line(std::size_t counter) {
  std::string line = big_line(counter);
  line.back() = '\\';
  return line + "n";
}

// Runs the 256 MiB check alone, one check at a time so that no long-running warning can come
// between its lines, and compares the report as it streams in.
void expect_whole_output(const std::vector<std::string>& format_args, const std::string& head,
                         const std::function<std::string(std::size_t)>& line,
                         const std::string& tail) {
  ExpectedStream expected(head, kBigLines, line);
  StreamRequest request;
  request.program = kStress;
  request.args = {"--ignored", "--exact", kName, "--show-output", "--test-threads", "1"};
  request.args.insert(request.args.end(), format_args.begin(), format_args.end());
  request.env = torvel::blackbox::kGateEnv;
  request.on_output = [&](std::string_view piece) { return expected.feed(piece); };
  const StreamResult r = run_streaming(request);

  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_FALSE(r.signal.has_value());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(expected.problem(), "");
  EXPECT_EQ(expected.lines_seen(), kBigLines);
  EXPECT_EQ(torvel::testing::normalise(expected.tail()), tail);
  ::testing::Test::RecordProperty("peak_rss_kib", std::to_string(r.peak_rss_kib));
#ifndef TORVEL_STRESS_NO_MEMORY_BOUND
  // The output stays in memory until the report is written; writing it may take a passing copy
  // or two, but not a copy per step.
  constexpr long kOutputKib = 256L * 1024;
  EXPECT_LT(r.peak_rss_kib, 4 * kOutputKib);
#endif
}

TEST(BigOutput, PrettyReportCarriesAll256MiB) {
  expect_whole_output({},
                      "\nrunning 1 test\ntest " + kName + " ... ok\n\nsuccesses:\n\n---- " + kName +
                          " stdout ----\n",
                      big_line,
                      "\n\nsuccesses:\n    " + kName +
                          "\n\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; " +
                          kFilteredOut + " filtered out; finished in N.NNs\n\n");
}

TEST(BigOutput, JsonStreamCarriesAll256MiB) {
  expect_whole_output(
      {"-Zunstable-options", "--format", "json"},
      "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1 }\n"
      "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"" +
          kName + "\" }\n{ \"type\": \"test\", \"name\": \"" + kName +
          "\", \"event\": \"ok\", \"stdout\": \"",
      json_line,
      "\" }\n{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 1, \"failed\": 0, \"ignored\": "
      "0, \"measured\": 0, \"filtered_out\": " +
          kFilteredOut + ", \"exec_time\": N }\n");
}

}  // namespace
}  // namespace stress
