// The registration table: what each record says, and that its recorded position really is the
// name of the check function in the library source.
#include "self_checks.hpp"

#include <gtest/gtest.h>

#include "tests/support/source_position.hpp"

namespace torvel_elf {
namespace {

using torvel::testing::framed_by;

TEST(SelfChecksTest, RegistersTheThreeChecksInOrderAsPlainUnitChecks) {
  const auto checks = self_checks();
  // Must be fatal: the loop below runs to checks.size() but indexes names, which holds three
  // entries, so a fourth record would read past the array.
  ASSERT_EQ(checks.size(), 3u);
  const char* names[] = {"tests::applies_vardenix_fields",
                         "tests::run_relocation_is_image_relative",
                         "tests::section_alignment_uses_absolute_image_address"};
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const torvel::CheckDescriptor& d = checks[i];
    SCOPED_TRACE(d.name);
    EXPECT_EQ(d.name, names[i]);
    EXPECT_EQ(d.source_file, "crates/torvel-elf/src/lib.cpp");
    EXPECT_FALSE(d.ignore);
    EXPECT_FALSE(d.ignore_message.has_value());
    EXPECT_EQ(d.should_panic.mode, torvel::ShouldPanic::Mode::No);
    EXPECT_FALSE(d.compile_fail);
    EXPECT_FALSE(d.no_run);
    EXPECT_EQ(d.kind, torvel::CheckKind::Unit);
    EXPECT_NE(d.function, nullptr);
    EXPECT_FALSE(d.is_benchmark());
  }
}

TEST(SelfChecksTest, RecordedPositionsNameTheCheckFunctions) {
  for (const torvel::CheckDescriptor& d : self_checks()) {
    SCOPED_TRACE(d.name);
    const auto framed = framed_by(d);
    // Stops the test at the first record without a frame, since the lines below dereference the
    // result.
    ASSERT_TRUE(framed) << framed.error();
    // Drops the module prefix: in "tests::applies_vardenix_fields" the "::" is at 5, so the name
    // starts at 7.
    EXPECT_EQ(framed->text, d.name.substr(d.name.find("::") + 2)) << framed->line;
    // The definition itself, not a mention of the name elsewhere.
    EXPECT_EQ(framed->line.substr(0, d.start_col - 1), "void ") << framed->line;
    // Columns count from 1 and end_col is exclusive: after "void " a 23-character name has
    // start_col 6 and end_col 29, so "()" is at index 28.
    EXPECT_EQ(framed->line.substr(d.end_col - 1, 2), "()") << framed->line;
  }
}

TEST(SelfChecksTest, EveryCheckPassesOnThisLibrary) {
  for (const torvel::CheckDescriptor& d : self_checks()) {
    SCOPED_TRACE(d.name);
    // Each capture must be closed by GetCapturedStdout before the next pass, as GoogleTest allows
    // one stdout capturer at a time.
    testing::internal::CaptureStdout();
    d.function();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a check wrote output of its own";
  }
}

}  // namespace
}  // namespace torvel_elf
