/*
 * Checks the shuffled run order against a separate model of the same definition, and checks how
 * the seed is chosen. One helper asks the model for the order, the other builds a real run list,
 * shuffles it and reads the names back; both take the same names and seed, so their results
 * compare directly. The seed tests pass the time in as an argument, so they do not depend on the
 * real clock.
 */
#include "runner/run/shuffle.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/capture.hpp"
#include "runtime/panic.hpp"
#include "tests/support/shuffle_model.hpp"

namespace torvel {
namespace {

using std::chrono::nanoseconds;
using std::chrono::system_clock;

using Named = std::pair<std::string, bool>;  // name, right-padded

// The order the independent model predicts.
std::vector<std::string> defined_order(const std::vector<Named>& names, std::uint64_t seed) {
  std::vector<testing::OrderedName> model;
  for (const auto& [name, padded] : names) model.push_back({name, padded});
  return testing::shuffled_entries(model, seed);
}

std::vector<std::string> shuffled(const std::vector<Named>& names, std::uint64_t seed) {
  std::vector<CheckDescriptor> records;
  // All records are added before the next loop takes their addresses. Taking &records[i] while the
  // vector still grows would leave earlier entries pointing at freed storage.
  for (const auto& named : names) records.push_back(check(named.first, nullptr));
  std::vector<RunListEntry> list;
  for (std::uint32_t i = 0; i < names.size(); ++i) {
    list.push_back({.descriptor = &records[i], .id = i, .right_padded = names[i].second});
  }
  shuffle_run_list(list, seed);
  std::vector<std::string> order;
  for (const RunListEntry& e : list) order.emplace_back(e.descriptor->name);
  return order;
}

TEST(Shuffle, FollowsTheDefinedOrderForFixedSeeds) {
  std::vector<Named> many;
  for (int i = 0; i < 20; ++i) many.emplace_back("mod::check_" + std::to_string(i), i == 7);
  // The lists cover no entries, a single entry that has nowhere to move, names of unequal length,
  // an empty name, bytes outside ASCII, and a longer list. Two of them contain a padded entry, so
  // the flag has to reach both sides.
  const std::vector<std::vector<Named>> lists = {
      {},
      {{"only", false}},
      {{"tests::applies_vardenix_fields", false},
       {"tests::run_relocation_is_image_relative", false},
       {"tests::section_alignment_uses_absolute_image_address", false}},
      {{"ünïcode::name", false}, {"", false}, {"padded", true}},
      many,
  };
  for (const auto& names : lists) {
    for (std::uint64_t seed : {0ULL, 1ULL, 42ULL, 0xFFFFFFFFFFFFFFFFULL}) {
      EXPECT_EQ(shuffled(names, seed), defined_order(names, seed))
          << names.size() << " names, seed " << seed;
    }
  }
}

TEST(Shuffle, TheOrderDependsOnSeedNamesAndPadding) {
  std::vector<Named> names;
  for (int i = 0; i < 20; ++i) names.emplace_back("mod::check_" + std::to_string(i), false);
  const auto base = shuffled(names, 7);
  EXPECT_NE(shuffled(names, 8), base);
  // Only one flag out of twenty changes while names and seed stay the same, so a different order
  // can only come from the padding.
  names[3].second = true;
  EXPECT_NE(shuffled(names, 7), base);
}

TEST(ShuffleSeed, GivenSeedElseClockWhenShufflingElseNone) {
  const auto now = system_clock::time_point(nanoseconds(1'700'000'000'123'456'789));
  struct Case {
    bool shuffle;
    std::optional<std::uint64_t> seed;
    std::optional<std::uint64_t> expected;
  };
  // The second row expects the whole nanosecond count of the clock, with no rounding. The last row
  // uses seed 0 to show that presence decides and not the value: a test for non-zero would wrongly
  // fall back to the clock.
  const Case cases[] = {
      {false, std::nullopt, std::nullopt},
      {true, std::nullopt, 1'700'000'000'123'456'789ULL},
      {false, 5, 5},  // a seed alone still shuffles
      {true, 0, 0},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.shuffle = c.shuffle;
    options.shuffle_seed = c.seed;
    // The 99 appears only in the failure text, standing for a missing seed.
    EXPECT_EQ(decide_shuffle_seed(options, now), c.expected)
        << "shuffle " << c.shuffle << " seed " << c.seed.value_or(99);
  }
}

TEST(ShuffleSeed, AClockBefore1970Fails) {
  RunOptions options;
  options.shuffle = true;
  set_thread_capture(std::make_shared<CaptureBuffer>());  // keeps the report off the terminal
  try {
    // One nanosecond before the epoch is the smallest time that has no unsigned count. The call
    // must leave by unwinding, so reaching the next line is itself a failure.
    static_cast<void>(decide_shuffle_seed(options, system_clock::time_point(nanoseconds(-1))));
    ADD_FAILURE() << "no failure";
  } catch (const PanicUnwind& failure) {
    ASSERT_NE(failure.payload().text(), nullptr);
    EXPECT_TRUE(failure.payload().text()->starts_with("Failed to get system time"));
  }
  // Output capture belongs to the thread, not to this test, so it is switched off again before
  // later tests run on the same thread.
  set_thread_capture(nullptr);
  // A given seed needs no clock.
  options.shuffle_seed = 3;
  EXPECT_EQ(decide_shuffle_seed(options, system_clock::time_point(nanoseconds(-1))), 3u);
}

}  // namespace
}  // namespace torvel
