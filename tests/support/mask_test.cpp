// A mask that swallows too much would hide real differences, and one that misses a form would make
// the black-box tests fail on every run; both are checked on the edges of each form.
#include "tests/support/mask.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvel::testing {
namespace {

TEST(Normalise, ReplacesOnlyDurationsAndThreadIds) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"finished in 0.00s\n", "finished in N.NNs\n"},
      {"finished in 12.34s", "finished in N.NNs"},
      {"finished in 0.0s", "finished in 0.0s"},  // not two decimals: left alone
      {"finished in 0.000s", "finished in 0.000s"},
      {"ok <0.151s>\n", "ok <N.NNNs>\n"},
      {"ok <0.15s>", "ok <0.15s>"},
      {"a <b> <1.000s", "a <b> <1.000s"},  // no closing bracket
      {"{\"exec_time\": 0.000123}", "{\"exec_time\": N}"},
      {"{\"exec_time\":1e-05,", "{\"exec_time\":N,"},
      {"\"exec_time\": \"x\"", "\"exec_time\": \"x\""},
      {"\nthread 'a::b' (4711) panicked at f.cpp:1:2:\n",
       "\nthread 'a::b' (TID) panicked at f.cpp:1:2:\n"},
      {"thread 'main' (1) panicked at", "thread 'main' (TID) panicked at"},
      {"thread 'x' () panicked at", "thread 'x' () panicked at"},
      {"thread 'x' (12) paniced", "thread 'x' (12) paniced"},
      {"bad \xff\xfe bytes <0.001s>", "bad \xff\xfe bytes <N.NNNs>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalise(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(ApplyMask, ReplacesEachWholePartAndCollectsIt) {
  std::vector<std::string> found;
  EXPECT_EQ(
      mask_positions("panicked at a.cpp:1:2:\nx\npanicked at b.cpp:3:4:\npanicked at c", &found),
      "panicked at POS:\nx\npanicked at POS:\npanicked at c");
  EXPECT_EQ(found, (std::vector<std::string>{"a.cpp:1:2", "b.cpp:3:4"}));

  found.clear();
  const Mask file_too{
      .marker = "f.cpp:", .part_end = line_column(), .placeholder = "POS", .marker_too = true};
  EXPECT_EQ(apply_mask("at f.cpp:12:5: f.cpp:7: f.cpp:", file_too, &found),
            "at POS: f.cpp:7: f.cpp:");
  EXPECT_EQ(found, std::vector<std::string>{"f.cpp:12:5"});

  EXPECT_EQ(normalise_junit_times(R"(<testcase name="a" time="0.012"/><x time="1)"),
            R"(<testcase name="a" time="N"/><x time="1)");
}

}  // namespace
}  // namespace torvel::testing
