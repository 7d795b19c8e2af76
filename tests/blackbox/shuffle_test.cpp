// Shuffled runs: the order must be the one the seed and the names determine, on every machine.
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/blackbox/blackbox.hpp"
#include "tests/support/shuffle_model.hpp"

namespace torvel::blackbox {
namespace {

// The published vectors of the reference key 00..0f; they pin the rounds and the padding.
TEST(ShuffleModel, HashMatchesPublishedVectors) {
  // The key bytes are read as two little-endian words, so byte 00 is the lowest of k0 and 08 the
  // lowest of k1.
  const std::uint64_t k0 = 0x0706050403020100ULL;
  const std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;
  std::string fifteen;
  // Fifteen bytes make one full 8-byte word and a tail of seven, the longest tail there can be.
  for (char c = 0; c < 15; ++c) {
    fifteen.push_back(c);
  }
  // The extra parentheses keep the comma in the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ((testing::sip_hash<2, 4>(k0, k1, "")), 0x726fdb47dd0e0e31ULL);
  // The length is given because a plain "\0" literal would convert to an empty string.
  EXPECT_EQ((testing::sip_hash<2, 4>(k0, k1, std::string(1, '\0'))), 0x74f839c593dc67fdULL);
  EXPECT_EQ((testing::sip_hash<2, 4>(k0, k1, fifteen)), 0xa129ca6149be45e5ULL);
}

// Registration order, which is what the shuffle starts from and what SeedFixesTheOrder compares
// against.
const std::vector<std::string> kNames = {std::string(kApplies), std::string(kRun),
                                         std::string(kAlign)};

// Expects one worker, as lines from several could come in another order.
std::string shuffled_run(std::uint64_t seed) {
  std::string out = "\nrunning 3 tests (shuffle seed: " + std::to_string(seed) + ")\n";
  for (const std::string& name : testing::shuffled(kNames, seed)) {
    out += "test " + name + " ... ok\n";
  }
  return out + "\n" + summary(true, 3, 0, 0, 0) + "\n";
}

TEST(Shuffle, SeedFixesTheOrder) {
  // The table holds both ends of the 64-bit range, 0 and 18446744073709551615.
  const std::uint64_t seeds[] = {0, 1, 2, 3, 42, 18446744073709551615ULL};
  bool some_order_moved = false;
  for (std::uint64_t seed : seeds) {
    SCOPED_TRACE(seed);
    some_order_moved |= testing::shuffled(kNames, seed) != kNames;
    const std::string s = std::to_string(seed);
    expect_run(run(kSelfcheck, {"-Zunstable-options", "--shuffle-seed", s, "--test-threads", "1"},
                   kGateEnv),
               0, shuffled_run(seed), "");
    // The setting stands in for the option, and --shuffle adds nothing to a given seed.
    expect_run(run(kSelfcheck, {"-Zunstable-options", "--shuffle", "--test-threads", "1"},
                   {{"TORVEL_ALLOW_UNSTABLE", "1"}, {"TORVEL_TEST_SHUFFLE_SEED", s}}),
               0, shuffled_run(seed), "");
  }
  EXPECT_TRUE(some_order_moved) << "no seed of the table reorders: the test would prove nothing";
}

// The runner picks the seed here, so the test reads it from the heading and then expects the order
// the model gives for it. An empty setting turns shuffling on just as "yes" does.
TEST(Shuffle, WithoutSeedTheAnnouncedSeedGivesTheOrder) {
  for (const Env& env : {Env{{"TORVEL_ALLOW_UNSTABLE", "1"}, {"TORVEL_TEST_SHUFFLE", "yes"}},
                         Env{{"TORVEL_ALLOW_UNSTABLE", "1"}, {"TORVEL_TEST_SHUFFLE", ""}}}) {
    const ProcessResult r = run(kSelfcheck, {"-Zunstable-options", "--test-threads", "1"}, env);
    constexpr std::string_view kHead = "\nrunning 3 tests (shuffle seed: ";
    ASSERT_TRUE(r.out.starts_with(kHead)) << describe(r);
    std::uint64_t seed = 0;
    const char* digits = r.out.data() + kHead.size();
    // Parsing stops at the first character that is not a digit, so end must point at the closing
    // parenthesis. A missing or too large number sets ec and ends the test.
    const auto [end, ec] = std::from_chars(digits, r.out.data() + r.out.size(), seed);
    ASSERT_EQ(ec, std::errc()) << r.out;
    ASSERT_EQ(std::string_view(end, 2), ")\n") << r.out;
    expect_run(r, 0, shuffled_run(seed), "");
  }
}

TEST(Shuffle, SettingIsIgnoredWithoutTheGateAndOffWithZero) {
  const std::string plain = running(3) + "test " + std::string(kApplies) + " ... ok\ntest " +
                            std::string(kRun) + " ... ok\ntest " + std::string(kAlign) +
                            " ... ok\n\n" + summary(true, 3, 0, 0, 0) + "\n";
  // The seed "x" is no number, yet the run succeeds: without the gate the setting is not even
  // rejected.
  expect_run(run(kSelfcheck, {"--test-threads", "1"},
                 {{"TORVEL_TEST_SHUFFLE", "1"}, {"TORVEL_TEST_SHUFFLE_SEED", "x"}}),
             0, plain, "");
  // Here the gate is open, so it is the value 0 alone that keeps registration order and a heading
  // without a seed.
  expect_run(run(kSelfcheck, {"-Zunstable-options", "--test-threads", "1"},
                 {{"TORVEL_ALLOW_UNSTABLE", "1"}, {"TORVEL_TEST_SHUFFLE", "0"}}),
             0, plain, "");
}

}  // namespace
}  // namespace torvel::blackbox
