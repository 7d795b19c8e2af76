/*
 * Feeds one result of each kind used here to a ClosingSections and checks which list it ends up
 * in. The same six results go in twice, with output display off and on, since that setting decides
 * whether passes are kept. The sections hand back pointers to the descriptors they were given, so
 * those descriptors must outlive them, as the constants here do.
 */
#include "runner/report/closing_sections.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace torvel {
namespace {

using Kind = CheckOutcome::Kind;

constexpr CheckDescriptor kPass = check("mod::pass", nullptr);
constexpr CheckDescriptor kFail = check("mod::fail", nullptr);
constexpr CheckDescriptor kWhy = check("mod::why", nullptr);
constexpr CheckDescriptor kSlow = check("mod::slow", nullptr);
constexpr CheckDescriptor kSkip = check("mod::skip", nullptr);
constexpr CheckDescriptor kBench = check("mod::bench", nullptr);

// Swaps the descriptor pointer for its name, so that lists compare by content and a failed
// expectation prints readable text.
std::vector<std::pair<std::string, std::string>> named(const std::vector<Captured>& list) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [check, output] : list) out.emplace_back(check->name, output);
  return out;
}

// Each kind lands in the list its section reads, the message after the output as the note;
// passes only when output is shown, so that a long quiet run keeps nothing per pass.
TEST(ClosingSections, KeepsEachResultForTheSectionThatShowsIt) {
  for (const bool display_output : {false, true}) {
    SCOPED_TRACE(display_output);
    ClosingSections sections(display_output);
    // The number matches the six results kept below.
    sections.expect(6);
    const std::pair<const CheckDescriptor*, Kind> results[] = {{&kPass, Kind::Ok},
                                                               {&kFail, Kind::Failed},
                                                               {&kWhy, Kind::FailedWithMessage},
                                                               {&kSlow, Kind::TimeLimitExceeded},
                                                               {&kSkip, Kind::Ignored},
                                                               {&kBench, Kind::Bench}};
    for (const auto& [check, kind] : results) {
      CheckOutcome outcome;
      outcome.kind = kind;
      // Only this kind carries a message, which is how the note in the failures list can be told
      // from plain output.
      if (kind == Kind::FailedWithMessage) outcome.message = "wrong message";
      sections.keep(*check, outcome, "out of " + std::string(check->name) + "\n");
    }
    using Named = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(named(sections.passes()),
              (display_output ? Named{{"mod::pass", "out of mod::pass\n"}} : Named{}));
    // The note follows the captured output directly and has no newline of its own at the end. Both
    // kinds of failure share this list in the order they were kept.
    EXPECT_EQ(named(sections.failures()),
              (Named{{"mod::fail", "out of mod::fail\n"},
                     {"mod::why", "out of mod::why\nnote: wrong message"}}));
    // A time-limit failure is kept apart and does not appear among the failures above. The bench
    // result appears in none of the three lists.
    EXPECT_EQ(named(sections.time_failures()), (Named{{"mod::slow", "out of mod::slow\n"}}));
    // This compares addresses, so it holds only if the very descriptor passed in is remembered and
    // not a copy.
    EXPECT_EQ(sections.last_ignored(), &kSkip);
  }
}

}  // namespace
}  // namespace torvel
