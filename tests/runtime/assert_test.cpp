// The failure report of every assertion form, byte for byte, for each kind of value it shows.
#include "runtime/assert.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/capture.hpp"
#include "runtime/expect.hpp"
#include "runtime/range_assert.hpp"
#include "tests/support/mask.hpp"

namespace torvel {
namespace {

// Compared with the path inside each report, so it must be spelled just as the report spells it.
// Moving this file means changing this text as well.
constexpr std::string_view kFile = "tests/runtime/assert_test.cpp";

// A value shown through its debug() member.
struct Word {
  // hex_word pads to the full width of the 32-bit field, so Word{7} shows as Word(0x00000007).
  std::uint32_t bits;
  [[nodiscard]] std::string debug() const { return "Word(" + hex_word(bits).debug() + ")"; }
  friend bool operator==(Word, Word) = default;
};

// A value shown through its operator<<.
struct Field {
  // There is no debug() member here, so the stream operator is the only way to show the value. The
  // text it writes appears without quotes, unlike a string value.
  unsigned bits;
  friend bool operator==(Field, Field) = default;
  friend std::ostream& operator<<(std::ostream& out, Field f) {
    return out << "bits " << f.bits << " wide";
  }
};

// A value that cannot show: comparisons of it in TORVEL_ASSERT show no values.
struct Opaque {
  // Has equality and nothing else. An assertion on it must still compile and then report just the
  // expression, with no left and right lines.
  int v;
  friend bool operator==(Opaque, Opaque) = default;
};

// The base type is a signed 8-bit integer, which a stream would write as a character. The expected
// reports show 2 and -1, so the value has to be widened to a number first, with its sign kept.
enum class Colour : std::int8_t { Red = -1, Green = 2 };

// Both: the debug() member wins for values; a message part is streamed.
struct Both {
  // The two ways of showing give different fixed texts, so a report tells which one was used. The
  // number itself is never shown; it only makes two values unequal.
  int v;
  [[nodiscard]] std::string debug() const { return "Both::debug"; }
  friend bool operator==(Both, Both) = default;
  friend std::ostream& operator<<(std::ostream& out, Both) { return out << "Both::operator<<"; }
};

// Sends the failure reports of the current thread into a buffer, so that a test can provoke a
// failure, catch it and read the text. The assertions under test fail by throwing PanicUnwind,
// while the EXPECT macros of the test framework judge the outcome.
class AssertTest : public ::testing::Test {
 protected:
  void SetUp() override { set_thread_capture(buffer_); }
  void TearDown() override { set_thread_capture(nullptr); }

  // Runs the failing assertion and hands back its whole failure report.
  std::string report(const std::function<void()>& fail) {
    // Records whether the body threw. If the assertion holds, the EXPECT below marks the test as
    // failed but does not stop it, so the remaining rows of a table still run.
    bool failed = false;
    try {
      fail();
    } catch (const PanicUnwind&) {
      failed = true;
    }
    EXPECT_TRUE(failed) << "the assertion held";
    // Taking the text after each failure keeps the reports of successive rows apart. The thread id
    // differs from run to run, so it is replaced by a fixed mark, the TID that the expected heads
    // contain.
    return testing::normalise_thread_ids(buffer_->take());
  }

  // The test framework builds a new fixture for each test, so every test begins with an empty
  // buffer.
  CaptureHandle buffer_ = std::make_shared<CaptureBuffer>();
};

// The report's message after "panicked at {this file}:{line}:{column}:\n", or the whole report
// when it does not start that way.
std::string message_of(const std::string& report) {
  const std::string head = "\nthread 'main' (TID) panicked at " + std::string(kFile) + ":";
  // The search starts after the file name, so the first colon followed by a line break is the one
  // that closes the line and column. A message with the same two characters further on does not
  // disturb it.
  const std::size_t body = report.find(":\n", head.size());
  if (!report.starts_with(head) || body == std::string::npos || !report.ends_with('\n')) {
    // Returns the whole text with a prefix, so a wrong head shows up in full in the failed
    // comparison and does not end in a bad substr call.
    return "malformed report: " + report;
  }
  // Skips the two characters found at body and drops the final line break. For a report of 100
  // characters with body at 60, the message is the 37 characters from 62 to 98.
  return report.substr(body + 2, report.size() - body - 3);
}

// Each row holds a failing call and the exact message it must give. Some rows also pin how the
// comparison is made: -1 and the largest 64-bit value must count as different, though the built-in
// == would convert -1 and find them equal. In the same way -1 >= 0u must fail, though the built-in
// operator calls it true.
TEST_F(AssertTest, EveryFormAndValueKindGivesItsReport) {
  struct Row {
    const char* name;
    std::function<void()> fail;
    std::string_view message;
  };
  // Holds a tab, quotes, a backslash, an escape character and a two-byte UTF-8 letter. In the
  // report the first four are written as escapes, which keeps control codes away from the
  // terminal, while the letter stays readable as it is.
  const std::string text = "tab\there \"quoted\" \\ \x1b[31m caf\xc3\xa9";
  // The captured value decides the numbers in the rows below: x % 4 is 2, x + 1 << 2 is 3 shifted
  // by two, so 12, and x & 1 is 0. That last row has no comparison at the top, so its report shows
  // no values.
  const int x = 2;
  // The messages leave out the head of the report, which message_of checks and removes. The hex
  // rows show two rules: hex writes as few digits as it needs, so 0 gives 0x0, while hex_word
  // fills the width of the type, so a one-byte 1 gives 0x01.
  const Row rows[] = {
      {"eq numbers", [] { assert_eq(2, 3); },
       "assertion `left == right` failed\n  left: 2\n right: 3"},
      {"eq negative and widest numbers",
       [] { assert_eq(-1, std::numeric_limits<std::uint64_t>::max()); },
       "assertion `left == right` failed\n  left: -1\n right: 18446744073709551615"},
      {"eq booleans", [] { assert_eq(true, false); },
       "assertion `left == right` failed\n  left: true\n right: false"},
      {"eq hex", [] { assert_eq(hex(0xFFFABCDEu), hex(0xFFFABCDFu)); },
       "assertion `left == right` failed\n  left: 0xfffabcde\n right: 0xfffabcdf"},
      {"eq hex words and negative hex", [] { assert_eq(hex_word(0x14048u), hex(-1)); },
       "assertion `left == right` failed\n  left: 0x00014048\n right: 0xffffffff"},
      {"eq zero in hex", [] { assert_eq(hex(0), hex_word(std::uint8_t{1})); },
       "assertion `left == right` failed\n  left: 0x0\n right: 0x01"},
      {"eq texts with escapes", [&] { assert_eq(text, "plain"); },
       "assertion `left == right` failed\n"
       "  left: \"tab\\there \\\"quoted\\\" \\\\ \\u{1b}[31m caf\xc3\xa9\"\n"
       " right: \"plain\""},
      {"eq a debug() member", [] { assert_eq(Word{0x4C0E2}, Word{0x4C0E0}); },
       "assertion `left == right` failed\n  left: Word(0x0004c0e2)\n right: Word(0x0004c0e0)"},
      {"eq an operator<<", [] { assert_eq(Field{19}, Field{20}); },
       "assertion `left == right` failed\n  left: bits 19 wide\n right: bits 20 wide"},
      {"eq debug() before operator<<, which writes message parts",
       [] { assert_eq(Both{1}, Both{2}, Both{3}); },
       "assertion `left == right` failed: Both::operator<<\n  left: Both::debug\n"
       " right: Both::debug"},
      {"eq with a message",
       [] { assert_eq(0x4C0E2u % 16, 0u, "word ", hex(0x4C0E2u), " is not aligned"); },
       "assertion `left == right` failed: word 0x4c0e2 is not aligned\n  left: 2\n right: 0"},
      {"eq vectors",
       [] {
         // Lists of different length are allowed here: they are simply unequal, and both are shown
         // whole.
         assert_eq(std::vector<int>{1, 2, 3}, std::vector<int>{1, 2});
       },
       "assertion `left == right` failed\n  left: [1, 2, 3]\n right: [1, 2]"},
      {"eq arrays of texts",
       [] {
         // Texts inside a container get the same quotes and escapes as a text on its own, so the
         // line break in the second element shows as \n.
         assert_eq(std::array<std::string_view, 2>{"a", "b\n"},
                   std::array<std::string_view, 2>{"a", "c"});
       },
       "assertion `left == right` failed\n  left: [\"a\", \"b\\n\"]\n right: [\"a\", \"c\"]"},
      {"eq maps as their pairs",
       [] {
         // A map is shown as a list of its key and value pairs, and an empty one as [].
         assert_eq(std::map<std::string, int>{{"a", 1}, {"b", 2}}, std::map<std::string, int>{});
       },
       "assertion `left == right` failed\n  left: [(\"a\", 1), (\"b\", 2)]\n right: []"},
      {"eq optionals", [] { assert_eq(std::optional<int>(3), std::optional<int>()); },
       "assertion `left == right` failed\n  left: optional(3)\n right: nullopt"},
      {"eq variants",
       [] { assert_eq(std::variant<int, std::string>("x"), std::variant<int, std::string>(1)); },
       "assertion `left == right` failed\n  left: variant(1: \"x\")\n right: variant(0: 1)"},
      {"eq pairs and tuples",
       [] {
         // Showing works through nested values: the debug() text of Word turns up inside a pair
         // inside a tuple.
         assert_eq(std::tuple(1, std::pair(true, Word{2})),
                   std::tuple(1, std::pair(true, Word{3})));
       },
       "assertion `left == right` failed\n  left: (1, (true, Word(0x00000002)))\n"
       " right: (1, (true, Word(0x00000003)))"},
      {"eq enumerations with their type", [] { assert_eq(Colour::Green, Colour::Red); },
       "assertion `left == right` failed\n  left: torvel::(anonymous namespace)::Colour(2)\n"
       " right: torvel::(anonymous namespace)::Colour(-1)"},
      {"eq floating point, shortest form that reads back", [] { assert_eq(0.1 + 0.2, 0.3); },
       "assertion `left == right` failed\n  left: 0.30000000000000004\n right: 0.3"},
      {"eq bytes and null pointers",
       [] {
         // The pointers are equal on both sides; the byte makes the pairs differ. It shows as two
         // hex digits, so 2 becomes 0x02.
         assert_eq(std::pair(std::byte{0x1f}, static_cast<const int*>(nullptr)),
                   std::pair(std::byte{2}, static_cast<const int*>(nullptr)));
       },
       "assertion `left == right` failed\n  left: (0x1f, nullptr)\n right: (0x02, nullptr)"},
      {"ne nullptr", [] { assert_ne(nullptr, nullptr); },
       "assertion `left != right` failed\n  left: nullptr\n right: nullptr"},
      {"ne numbers", [] { assert_ne(3, 3); },
       "assertion `left != right` failed\n  left: 3\n right: 3"},
      {"ne texts with a message", [] { assert_ne(std::string("a\nb"), "a\nb", "type ", 9); },
       "assertion `left != right` failed: type 9\n  left: \"a\\nb\"\n right: \"a\\nb\""},
      {"assert", [&] { TORVEL_ASSERT(x > 3); }, "assertion failed: x > 3\n  left: 2\n right: 3"},
      {"assert keeps the expression as written", [&] { TORVEL_ASSERT(text == "a\tb"); },
       "assertion failed: text == \"a\\tb\"\n"
       "  left: \"tab\\there \\\"quoted\\\" \\\\ \\u{1b}[31m caf\xc3\xa9\"\n"
       " right: \"a\\tb\""},
      {"assert with a message",
       [&] { TORVEL_ASSERT(x % 4 == 0, "word ", hex(x), " is not aligned (", Field{x}, ")"); },
       "assertion failed: x % 4 == 0: word 0x2 is not aligned (bits 2 wide)\n  left: 2\n right: 0"},
      {"assert without a comparison shows no values", [&] { TORVEL_ASSERT(x == 2 && x > 3); },
       "assertion failed: x == 2 && x > 3"},
      {"assert compares integers by value", [] { TORVEL_ASSERT(-1 >= 0u); },
       "assertion failed: -1 >= 0u\n  left: -1\n right: 0"},
      {"assert takes arithmetic and shifts into the operand",
       [&] { TORVEL_ASSERT(x + 1 << 2 == 9); },
       "assertion failed: x + 1 << 2 == 9\n  left: 12\n right: 9"},
      {"assert tests a bitwise condition as written", [&] { TORVEL_ASSERT(x & 1); },
       "assertion failed: x & 1"},
      {"assert of values that cannot show", [] { TORVEL_ASSERT(Opaque{1} == Opaque{2}); },
       "assertion failed: Opaque{1} == Opaque{2}"},
      {"near shows the difference and the tolerance", [] { assert_near(0.1 + 0.2, 0.31, 1e-3); },
       "assertion `|left - right| <= tolerance` failed\n  left: 0.30000000000000004\n"
       " right: 0.31\n  diff: 0.009999999999999953\n   tol: 0.001"},
      {"near with a message, never for a NaN",
       [] { assert_near(std::nan(""), 1.0f, 10, "at ", 3); },
       "assertion `|left - right| <= tolerance` failed: at 3\n  left: nan\n right: 1\n"
       "  diff: nan\n   tol: 10"},
      {"elements differ at an index",
       [] {
         // Index 0 matches, so the report names index 1. The right side can be a bare braced list,
         // whose elements need not be spelled as std::string.
         assert_elements(std::vector<std::string>{".text", ".bss"}, {".text", ".data"});
       },
       "assertion `left == right` failed: first difference at index 1\n"
       "  left: [\".text\", \".bss\"]\n right: [\".text\", \".data\"]"},
      {"elements differ where one range ends, with a message",
       [] {
         // The elements 1 and 2 match although one side is unsigned and the other signed. The left
         // range then runs out, so the index named is its length, 2, and the message parts follow
         // after a colon.
         assert_elements(std::array{1u, 2u}, std::vector{1, 2, -3}, "section ", 4);
       },
       "assertion `left == right` failed: first difference at index 2, where left ends: section 4"
       "\n  left: [1, 2]\n right: [1, 2, -3]"},
      {"unordered elements, pairs in a braced list",
       [] {
         // The pair (1, 'a') occurs once on the left and twice on the right, so duplicates count
         // and the surplus is named. Characters inside the pairs show as numbers, 97 for 'a'.
         assert_unordered(std::map<int, char>{{1, 'a'}, {2, 'b'}}, {{2, 'b'}, {1, 'a'}, {1, 'a'}});
       },
       "assertion `left == right in any order` failed: right has (1, 97) once more than left\n"
       "  left: [(1, 97), (2, 98)]\n right: [(2, 98), (1, 97), (1, 97)]"},
      {"unordered elements that left has and right lacks",
       [] {
         // Both sides have a surplus: the left holds a second 1, the right a 2 that the left
         // lacks. The report names only the one from the left.
         assert_unordered(std::vector{3, 1, 1}, {1, 3, 2});
       },
       "assertion `left == right in any order` failed: left has 1 once more than right\n"
       "  left: [3, 1, 1]\n right: [1, 3, 2]"},
      {"contains", [] { assert_contains(std::vector{std::pair(1, "a")}, std::pair(1, "b")); },
       "assertion `left contains right` failed\n  left: [(1, \"a\")]\n right: (1, \"b\")"},
      {"an expectation outside a check fails as an assertion", [] { expect_eq(1, 2); },
       "expectation `left == right` failed\n  left: 1\n right: 2"},
      {"unwrap",
       [] { static_cast<void>(unwrap(std::expected<int, Word>(std::unexpected(Word{7})))); },
       "called `unwrap` on an error result: Word(0x00000007)"},
  };
  // All rows share one fixture and buffer, which works because report takes the text out each
  // time. The row name in the failure output tells which entry went wrong.
  for (const Row& row : rows) {
    EXPECT_EQ(message_of(report(row.fail)), row.message) << row.name;
  }
}

// The position is the caller's: the line of the assertion in the check.
TEST_F(AssertTest, ReportNamesTheLineOfTheAssertion) {
  struct Row {
    unsigned line;
    std::function<void()> fail;
  };
  // __LINE__ and the assertion must stay on the same source line, as the number is compared with
  // the position in the report. Wrapping a row so that its lambda moves to the next line breaks
  // the test.
  const Row rows[] = {
      {__LINE__, [] { assert_eq(1, 2); }},      {__LINE__, [] { assert_eq(1, 2, "m"); }},
      {__LINE__, [] { assert_ne(1, 1); }},      {__LINE__, [] { assert_ne(1, 1, hex(1), "m"); }},
      {__LINE__, [] { TORVEL_ASSERT(1 > 2); }}, {__LINE__, [] { TORVEL_ASSERT(1 > 2, "m"); }},
  };
  for (const Row& row : rows) {
    const std::string head = "\nthread 'main' (TID) panicked at " + std::string(kFile) + ":" +
                             std::to_string(row.line) + ":";
    EXPECT_TRUE(report(row.fail).starts_with(head)) << head;
  }
}

// A message part that counts how often it is written.
struct Counted {
  // A pointer, so that copies made while the part is passed along all count into the same variable
  // of the test.
  int* writes;
  friend std::ostream& operator<<(std::ostream& out, Counted c) {
    ++*c.writes;
    return out;
  }
};

TEST_F(AssertTest, AHoldingAssertionWritesNoMessage) {
  int writes = 0;
  int evaluated = 0;
  // Counts evaluation, which is separate from writing. Only the TORVEL_ASSERT line uses it: a
  // macro can leave its message parts unevaluated, whereas the arguments of a function such as
  // assert_eq are evaluated before the call, so there only the writing can be avoided.
  const auto part = [&] {  // NOLINT(clang-analyzer-deadcode.DeadStores): never called
    ++evaluated;
    return Counted{&writes};
  };
  assert_eq(1, 1, Counted{&writes}, Counted{&writes});
  assert_ne(1, 2, Counted{&writes});
  TORVEL_ASSERT(1 < 2, part());
  // The sum differs from 0.3 by roughly 5.6e-17, far inside the tolerance of 1e-12, so the
  // assertion holds although the two values are not equal.
  assert_near(0.1 + 0.2, 0.3, 1e-12, Counted{&writes});
  assert_elements(std::vector{1, 2}, {1, 2}, Counted{&writes});
  assert_unordered(std::vector{1, 2}, {2, 1}, Counted{&writes});
  assert_contains(std::vector{1, 2}, 2, Counted{&writes});
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(evaluated, 0) << "the parts of a holding TORVEL_ASSERT are not even evaluated";
  // A holding assertion must not leave any text in the captured output either.
  EXPECT_EQ(buffer_->take(), "");
}

}  // namespace
}  // namespace torvel
