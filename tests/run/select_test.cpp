/*
 * Checks which registered checks a set of options selects, how a shard divides them and how the
 * selection becomes run lists. The selection tests are tables: each case fills fresh options, and
 * the outcome is flattened into one string, so a single comparison covers membership, order and
 * ignore flags. The run-list test starts from a ready selection and looks at the numbering and at
 * where benchmarks go.
 */
#include "runner/run/select.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace torvel {
namespace {

void noop() {}
void noop_bench(Bencher&) {}

// The names are chosen to overlap: extra::rejects is a prefix of extra::rejects_range, which
// separates substring from exact matching. Expected strings follow this order, so moving or adding
// an entry changes many cases, the shard ones included.
const CheckDescriptor kRegistered[] = {
    check("tests::applies_vardenix_fields", noop),
    check("tests::run_relocation_is_image_relative", noop),
    check("tests::section_alignment_uses_absolute_image_address", noop),
    check("extra::on_board", noop).ignored("needs a board"),
    check("extra::rejects", noop).expect_panic(),
    check("extra::rejects_range", noop).expect_panic("range"),
};

// The selected names, an ignored one marked with "!".
std::string selected(const RunOptions& options) {
  std::string out;
  for (const CheckDescriptor& c : select_checks(kRegistered, options)) {
    if (!out.empty()) out += ' ';
    out += c.name;
    // Reads the flag of the selected record, not of kRegistered, so a mode that clears the flag
    // shows as a missing mark.
    if (c.ignore) out += '!';
  }
  return out;
}

struct SelectCase {
  const char* label;
  std::function<void(RunOptions&)> set;
  const char* expected;
};

TEST(Select, KeepsRegistrationOrderAndAppliesEveryRule) {
  // Some cases keep a pointer into this string, so it must stay unchanged and outlive the table.
  const std::string all =
      "tests::applies_vardenix_fields tests::run_relocation_is_image_relative "
      "tests::section_alignment_uses_absolute_image_address extra::on_board! extra::rejects "
      "extra::rejects_range";
  const SelectCase cases[] = {
      {"no options", [](RunOptions&) {}, all.c_str()},
      {"substring filter", [](RunOptions& o) { o.filters = {"alignment"}; },
       "tests::section_alignment_uses_absolute_image_address"},
      {"exact filter needs the whole name",
       [](RunOptions& o) {
         // Part of one registered name but equal to none, so the filter that matched in the case
         // before now selects nothing.
         o.filters = {"alignment"};
         o.exact = true;
       },
       ""},
      {"exact filter with the whole name",
       [](RunOptions& o) {
         o.filters = {"extra::rejects"};
         o.exact = true;
       },
       "extra::rejects"},
      {"filters unite, in registration order",
       [](RunOptions& o) {
         // Given in the reverse of registration order, and "rejects" matches two names. The output
         // still follows the table, and each name appears once.
         o.filters = {"rejects", "applies"};
       },
       "tests::applies_vardenix_fields extra::rejects extra::rejects_range"},
      {"filters are case-sensitive", [](RunOptions& o) { o.filters = {"Tests"}; }, ""},
      {"empty filter matches every name", [](RunOptions& o) { o.filters = {""}; }, all.c_str()},
      {"empty exact filter matches none",
       [](RunOptions& o) {
         o.filters = {""};
         o.exact = true;
       },
       ""},
      {"skip matching every name",
       [](RunOptions& o) {
         o.skip = {"tests::", "extra::"};
       },
       ""},
      {"skip after filter",
       [](RunOptions& o) {
         // The filter leaves three names, then each skip word removes one of them, so one remains.
         o.filters = {"tests::"};
         o.skip = {"relocation", "alignment"};
       },
       "tests::applies_vardenix_fields"},
      {"substring skip drops longer names too",
       [](RunOptions& o) {
         o.filters = {"extra"};
         o.skip = {"extra::rejects"};
       },
       "extra::on_board!"},
      {"exact skip spares longer names",
       [](RunOptions& o) {
         // The exact option governs filters and skips alike: two names are picked and only the one
         // equal to the skip is dropped.
         o.filters = {"extra::rejects", "extra::rejects_range"};
         o.skip = {"extra::rejects"};
         o.exact = true;
       },
       "extra::rejects_range"},
      {"exclude_should_panic drops both kinds",
       [](RunOptions& o) {
         // One of the dropped checks expects any panic, the other a panic with "range".
         o.filters = {"extra"};
         o.exclude_should_panic = true;
       },
       "extra::on_board!"},
      {"include clears the ignore flag",
       [](RunOptions& o) {
         o.filters = {"extra::on"};
         o.ignored_mode = IgnoredMode::Include;
       },
       "extra::on_board"},
      {"only keeps the ignored and clears them",
       [](RunOptions& o) { o.ignored_mode = IgnoredMode::Only; }, "extra::on_board"},
      {"only after a filter that drops them",
       [](RunOptions& o) {
         // None of the tests:: checks is ignored, so filter and mode together leave nothing.
         o.filters = {"tests::"};
         o.ignored_mode = IgnoredMode::Only;
       },
       ""},
  };
  for (const SelectCase& c : cases) {
    // New options for each case, so no setting carries over to the next.
    RunOptions options;
    c.set(options);
    EXPECT_EQ(selected(options), c.expected) << c.label;
  }
}

// The split counts only the checks the other rules keep, so a filter and a shard compose: shard i
// of N gets the selected checks i, i + N, ... in registration order.
TEST(Select, ShardKeepsEveryNthSelectedCheck) {
  struct ShardCase {
    const char* label;
    std::vector<std::string> filters;
    Shard shard;
    const char* expected;
  };
  // Shards are written as index, total. Shard {1, 2} of all six checks takes positions 1, 3 and 5.
  // With the filter "extra" the list is on_board, rejects, rejects_range, and position 1 is
  // extra::rejects; splitting before filtering would have given on_board and rejects_range
  // instead. In {4, 5} over three checks, position 4 does not exist, and the result is empty
  // without an error.
  const ShardCase cases[] = {
      {"one shard keeps all",
       {"tests::"},
       {0, 1},
       "tests::applies_vardenix_fields tests::run_relocation_is_image_relative "
       "tests::section_alignment_uses_absolute_image_address"},
      {"first of two",
       {},
       {0, 2},
       "tests::applies_vardenix_fields tests::section_alignment_uses_absolute_image_address "
       "extra::rejects"},
      {"second of two",
       {},
       {1, 2},
       "tests::run_relocation_is_image_relative extra::on_board! extra::rejects_range"},
      {"counted after the filter", {"extra"}, {1, 2}, "extra::rejects"},
      {"more shards than checks",
       {"tests::"},
       {2, 5},
       "tests::section_alignment_uses_absolute_image_address"},
      {"a shard beyond the checks is empty", {"tests::"}, {4, 5}, ""},
  };
  for (const ShardCase& c : cases) {
    RunOptions options;
    options.filters = c.filters;
    std::string out;
    // Builds the same text as selected(), which has no way to pass a shard.
    for (const CheckDescriptor& check : select_checks(kRegistered, options, c.shard)) {
      if (!out.empty()) out += ' ';
      out += check.name;
      if (check.ignore) out += '!';
    }
    EXPECT_EQ(out, c.expected) << c.label;
  }
}

TEST(RunLists, NumberInSelectionOrderAndSetBenchmarksApartOnlyInBenchmarkMode) {
  // Benchmarks sit at positions 1 and 3, so in benchmark mode an entry's id can differ from its
  // index in its list.
  const std::vector<CheckDescriptor> selection = {check("a", noop), bench("b", noop_bench),
                                                  check("c", noop), bench("d", noop_bench)};

  // Without benchmark mode the benchmarks stay among the checks, in their places and without the
  // benchmark flags.
  const RunLists plain = build_run_lists(selection, false);
  ASSERT_EQ(plain.run.size(), 4u);
  EXPECT_TRUE(plain.benchmarks.empty());
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(plain.run[i].id, i);
    EXPECT_EQ(plain.run[i].descriptor->name, selection[i].name);
    EXPECT_FALSE(plain.run[i].right_padded);
    EXPECT_FALSE(plain.run[i].as_benchmark);
  }

  const RunLists bench_mode = build_run_lists(selection, true);
  ASSERT_EQ(bench_mode.run.size(), 2u);
  ASSERT_EQ(bench_mode.benchmarks.size(), 2u);
  EXPECT_EQ(bench_mode.size(), 4u);
  EXPECT_EQ(bench_mode.run[0].descriptor->name, "a");
  // This is "c", second in its list but third in the selection. Ids are given before the lists are
  // split, so they stay unique across both.
  EXPECT_EQ(bench_mode.run[1].id, 2u);
  EXPECT_EQ(bench_mode.benchmarks[0].descriptor->name, "b");
  EXPECT_EQ(bench_mode.benchmarks[0].id, 1u);
  EXPECT_EQ(bench_mode.benchmarks[1].id, 3u);
  for (const RunListEntry& e : bench_mode.benchmarks) {
    EXPECT_TRUE(e.right_padded);
    EXPECT_TRUE(e.as_benchmark);
  }
}

}  // namespace
}  // namespace torvel
