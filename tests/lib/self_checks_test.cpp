// The registration table: what each record says, and that its recorded position really is the
// name of the check function in the library source.
#include "self_checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/source_lines.hpp"

namespace torvel_elf {
namespace {

using torvel::testing::source_lines;

TEST(SelfChecksTest, RegistersTheThreeChecksInOrderAsPlainUnitChecks) {
  const auto checks = self_checks();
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
    const auto lines = source_lines(d.source_file);
    ASSERT_FALSE(lines.empty()) << "cannot read " << d.source_file;
    ASSERT_EQ(d.start_line, d.end_line);
    ASSERT_GE(d.start_line, 1u);
    ASSERT_LE(d.start_line, lines.size());
    ASSERT_GE(d.start_col, 1u);
    ASSERT_GT(d.end_col, d.start_col);
    const std::string& line = lines[d.start_line - 1];
    ASSERT_LE(d.end_col - 1, line.size()) << line;
    const std::string_view function = d.name.substr(d.name.find("::") + 2);
    EXPECT_EQ(line.substr(d.start_col - 1, d.end_col - d.start_col), function) << line;
    // The definition itself, not a mention of the name elsewhere.
    EXPECT_EQ(line.substr(0, d.start_col - 1), "void ") << line;
    EXPECT_EQ(line.substr(d.end_col - 1, 2), "()") << line;
  }
}

TEST(SelfChecksTest, EveryCheckPassesOnThisLibrary) {
  for (const torvel::CheckDescriptor& d : self_checks()) {
    SCOPED_TRACE(d.name);
    testing::internal::CaptureStdout();
    d.function();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a check wrote output of its own";
  }
}

}  // namespace
}  // namespace torvel_elf
