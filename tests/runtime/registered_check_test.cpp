// A self-registered check's options make the record the same marks of a table row make.
#include "runtime/registered_check.hpp"

#include <gtest/gtest.h>

#include <source_location>

namespace torvel {
namespace {

void body() {}

// The marks only: the position comes from the macro, the name and function are the same.
void expect_same_marks(const CheckDescriptor& got, const CheckDescriptor& want) {
  EXPECT_EQ(got.ignore, want.ignore);
  EXPECT_EQ(got.ignore_message.value_or("(none)"), want.ignore_message.value_or("(none)"));
  EXPECT_EQ(got.should_panic.mode, want.should_panic.mode);
  EXPECT_EQ(got.should_panic.expected(), want.should_panic.expected());
  EXPECT_EQ(got.expected_end, want.expected_end);
  EXPECT_EQ(got.expected_code, want.expected_code);
  EXPECT_EQ(got.kind, want.kind);
  EXPECT_EQ(got.function, want.function);
  EXPECT_EQ(got.name.view(), want.name.view());
}

template <class... Options>
consteval CheckDescriptor registered(const Options&... options) {
  return detail::self_registered("a::b", &body, std::source_location::current(), 0, 0, options...);
}

TEST(RegisteredCheckOptions, MarkTheRecordAsTheTableFormDoes) {
  const CheckDescriptor row = check("a::b", &body);
  expect_same_marks(registered(), row);
  expect_same_marks(registered(ignored()), row.ignored());
  expect_same_marks(registered(ignored("needs a board")), row.ignored("needs a board"));
  expect_same_marks(registered(expect_panic()), row.expect_panic());
  expect_same_marks(registered(expect_panic("overlong")), row.expect_panic("overlong"));
  expect_same_marks(registered(expect_exit(3, "cannot place")), row.expect_exit(3, "cannot place"));
  expect_same_marks(registered(expect_signal(6)), row.expect_signal(6));
  expect_same_marks(registered(of_kind(CheckKind::Integration), ignored("slow")),
                    row.of_kind(CheckKind::Integration).ignored("slow"));
}

}  // namespace
}  // namespace torvel
