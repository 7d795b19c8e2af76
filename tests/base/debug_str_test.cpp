// The quoted debug form: the ASCII escapes, and the Unicode classes at their range boundaries.
#include "base/debug_str.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace torvel {
namespace {

struct Case {
  std::string_view text;
  std::string_view quoted;  // without the surrounding double quotes
};

void expect_rows(std::initializer_list<Case> rows) {
  for (const Case& row : rows) {
    SCOPED_TRACE(testing::Message() << "quoting '" << row.text << "'");
    EXPECT_EQ(quoted(row.text), "\"" + std::string(row.quoted) + "\"");
  }
}

TEST(QuotedTest, EscapesQuotingAndControlCharacters) {
  expect_rows({
      {"", ""},
      {"relocation outside section", "relocation outside section"},
      {"\"\\'\n", R"(\"\\'\n)"},
      {std::string_view("a\0b", 3), R"(a\0b)"},
      {"\t\r", R"(\t\r)"},
      {"\x1b[1m", R"(\u{1b}[1m)"},
      {"\x01\x1f\x7f", R"(\u{1}\u{1f}\u{7f})"},
      {" ~!", " ~!"},
  });
}

TEST(QuotedTest, EveryAsciiByteIsPlainOrEscaped) {
  for (int b = 0; b < 0x80; ++b) {
    const std::string text(1, static_cast<char>(b));
    const std::string got = torvel::quoted(text);
    SCOPED_TRACE(b);
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      EXPECT_EQ(got, "\"" + text + "\"");
    } else {
      EXPECT_EQ(got[1], '\\');
    }
  }
}

// Each row puts escaped characters beside unescaped neighbours just outside their range.
TEST(QuotedTest, EscapesInvisibleAndCombiningCharactersAtTheirRangeBoundaries) {
  expect_rows({
      {"\u009F\u00A0\u00A1", R"(\u{9f}\u{a0})"
                             "\u00A1"},  // Cc, then Zs
      {"\u00AC\u00AD\u00AE",
       "\u00AC"
       R"(\u{ad})"
       "\u00AE"},  // the soft hyphen (Cf)
      {"\u02FF\u0300\u036F\u0370",
       "\u02FF"
       R"(\u{300}\u{36f})"
       "\u0370"},  // combining marks
      {"e\u0301", R"(e\u{301})"},
      {"\u0377\u0378",
       "\u0377"
       R"(\u{378})"},  // unassigned (Cn)
      {"\u09BE\u0903", R"(\u{9be})"
                       "\u0903"},  // spacing marks: one extends, one does not
      {"\u200A\u200B\u200D\u2010", R"(\u{200a}\u{200b}\u{200d})"
                                   "\u2010"},
      {"\u2028\u2029", R"(\u{2028}\u{2029})"},  // Zl, Zp
      {"\u3000", R"(\u{3000})"},                // the ideographic space (Zs)
      {"\uE000\uF8FF\uF900", R"(\u{e000}\u{f8ff})"
                             "\uF900"},  // private use (Co)
      {"\uFEFF", R"(\u{feff})"},
      {"\uFFFC\uFFFD\uFFFE\uFFFF",
       "\uFFFC\uFFFD"
       R"(\u{fffe}\u{ffff})"},
      {"\U0001F600\U000E0001\U000E0100",
       "\U0001F600"
       R"(\u{e0001}\u{e0100})"},
      {"\U000F0000\U0010FFFF", R"(\u{f0000}\u{10ffff})"},
  });
}

TEST(QuotedTest, LeavesOrdinaryNonAsciiTextUnchanged) {
  expect_rows({
      {"\u00E9t\u00E9", "\u00E9t\u00E9"},
      {"\u03A9 \u0416 \u65E5\u672C", "\u03A9 \u0416 \u65E5\u672C"},
      {"\u2014\u20AC\u00A9", "\u2014\u20AC\u00A9"},
  });
}

// Texts are valid UTF-8 by contract; an ill-formed one must still never be read past its end.
TEST(QuotedTest, ReplacesIllFormedSequencesInsteadOfReadingPastThem) {
  expect_rows({
      {"\xFF", "\uFFFD"},
      {"a\xE2\x82", "a\uFFFD"},                          // truncated at the end
      {"a\xE2\x82z", "a\uFFFDz"},                        // one replacement for the broken sequence
      {"\xC0\xAF", "\uFFFD\uFFFD"},                      // overlong
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\x80\"", "\uFFFD\\\""},
  });
}

}  // namespace
}  // namespace torvel
