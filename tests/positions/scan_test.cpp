// Finding the definition of each registered check function, as the compiler would look it up.
#include "tools/check-positions/scan.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>

namespace torvel::positions {
namespace {

std::string keys_and_lines(std::string_view source, std::span<const std::string_view> others = {}) {
  const auto found = scan_positions(source, others);
  if (!found) {
    return "error at " + std::to_string(found.error().line) + ": " + found.error().message;
  }
  std::string out;
  for (const Position& p : *found) {
    out += p.key + " " + (p.source != 0 ? "source " + std::to_string(p.source) + " " : "") +
           std::to_string(p.line) + ":" + std::to_string(p.col) + "-" + std::to_string(p.end_col) +
           "\n";
  }
  return out;
}

TEST(ScanPositions, FindsEachFunctionFromTheRegistrationsNamespaceOutwards) {
  constexpr std::string_view kSource = R"src(#include "a.hpp"
namespace outer {
namespace tests {
void same() {}
}  // namespace tests
namespace {
void same() {}
}  // namespace
void declared_only();
  void   indented(int, char) noexcept {
  /* void same() {} */
}
}  // namespace outer
namespace other::tests {
template <int I>
void same() {}
}

namespace outer {
// check("commented", same)
const char* text = "check(\"quoted\", same)";
constexpr auto kTable = torvel::check_table(
    kCheckPositions, torvel::check("tests::same", tests::same),
    check("plain::same", same),
    torvel::bench("benches::indented", &indented),
    check("other::same", ::other::tests::same<3>),
    torvel::rows<"rows::same", kRows, tests::same>());
}  // namespace outer
)src";
  EXPECT_EQ(keys_and_lines(kSource),
            "\"tests::same\" 4:6-10\n"
            "\"plain::same\" 7:6-10\n"
            "\"benches::indented\" 10:10-18\n"
            "\"other::same\" 16:6-10\n"
            "\"rows::same\" 4:6-10\n");
}

TEST(ScanPositions, FindsTrailingReturnTypesAndFunctionsOfOtherSources) {
  constexpr std::string_view kSource = R"src(namespace tests {
auto trailing() -> void {}
auto not_void() -> int { return 0; }
void defined_here_too() {}
constexpr auto kTable = torvel::check_table(
    kCheckPositions, check("tests::trailing", trailing), check("tests::helper", helper),
    check("tests::defined_here_too", defined_here_too));
}
)src";
  constexpr std::string_view kHelpers = "namespace tests {\nvoid unrelated() {}\n}\n";
  constexpr std::string_view kMore =
      "namespace tests {\n\nvoid helper(int = 0) {}\nvoid defined_here_too() {}\n}\n";
  const std::string_view others[] = {kHelpers, kMore};
  EXPECT_EQ(keys_and_lines(kSource, others),
            "\"tests::trailing\" 2:6-14\n"
            "\"tests::helper\" source 2 3:6-12\n"
            "\"tests::defined_here_too\" 4:6-22\n");
  EXPECT_EQ(keys_and_lines("auto f() -> int { return 1; }\nauto t = check(\"f\", f);\n"),
            "error at 2: check \"f\" has no position: its function f is not defined as "
            "`void f(...) {` in this source");
  EXPECT_EQ(keys_and_lines("auto t = check(\"g\", g);\n", others),
            "error at 1: check \"g\" has no position: its function g is not defined as "
            "`void g(...) {` in this source or the others given");
}

TEST(ScanPositions, ReportsTheRegistrationThatHasNoPosition) {
  struct Row {
    const char* name;
    std::string_view source;
    std::string expected;
  };
  const Row rows[] = {
      {"declared but not defined here", "void gone();\nauto t = check(\"tests::gone\", gone);\n",
       "error at 2: check \"tests::gone\" has no position: its function gone is not defined as "
       "`void gone(...) {` in this source"},
      {"defined in another namespace",
       "namespace a { void f() {} }\nnamespace b { auto t = check(\"b::f\", f); }\n",
       "error at 2: check \"b::f\" has no position: its function f is not defined as "
       "`void f(...) {` in this source"},
      {"defined inside a class", "struct S { void f() {} };\nauto t = check(\"s::f\", f);\n",
       "error at 2: check \"s::f\" has no position: its function f is not defined as "
       "`void f(...) {` in this source"},
      {"registered twice", "void f() {}\nauto t = table(check(\"f\", f),\n  check(\"f\", f));\n",
       "error at 3: check \"f\" is registered more than once"},
      {"no registration", "void f() {}\n", "error at 0: no check registrations found"},
      {"a lambda", "void f() {}\nauto t = table(check(\"f\", f),\n  check(\"tests::l\", [] {}));\n",
       "error at 3: check \"tests::l\" is registered as a lambda, which has no position: make it "
       "a named function, or write it as TORVEL_CHECK(name) { ... }"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(keys_and_lines(row.source), row.expected) << row.name;
  }
}

TEST(RenderPositions, NamesTheOtherSourceWhereAFunctionIsDefined) {
  const std::vector<Position> positions = {{"\"a\"", 3, 6, 7}, {"\"b\"", 9, 6, 12, 1}};
  const std::string_view others[] = {"lib/helpers.cpp"};
  EXPECT_EQ(render_positions("lib/checks.cpp", positions, others),
            "// Generated by torvel-check-positions from lib/checks.cpp; do not edit.\n"
            "// Where the function of each check registered there is defined, for its "
            "check_table.\n"
            "constexpr torvel::CheckPosition kCheckPositions[] = {\n"
            "    {\"a\", \"lib/checks.cpp\", 3, 6, 7},\n"
            "    {\"b\", \"lib/helpers.cpp\", 9, 6, 12},\n"
            "};\n");
}

TEST(RenderPositions, WritesOneRecordPerRegistrationWithTheFileQuoted) {
  const std::vector<Position> positions = {{"\"tests::a\"", 3, 6, 7}, {"\"tests::b\"", 9, 6, 12}};
  EXPECT_EQ(render_positions("dir/we\"ird.cpp", positions),
            "// Generated by torvel-check-positions from dir/we\"ird.cpp; do not edit.\n"
            "// Where the function of each check registered there is defined, for its "
            "check_table.\n"
            "constexpr torvel::CheckPosition kCheckPositions[] = {\n"
            "    {\"tests::a\", \"dir/we\\\"ird.cpp\", 3, 6, 7},\n"
            "    {\"tests::b\", \"dir/we\\\"ird.cpp\", 9, 6, 12},\n"
            "};\n");
}

}  // namespace
}  // namespace torvel::positions
