// The one UTF-8 decoder: each maximal ill-formed subpart is one replacement, and the checks and
// the cut built on it agree with the decoder.
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace torvel {
namespace {

// A macro rather than a constant, so that it joins neighbouring literals: "ok" R is one string.
#define R "\xEF\xBF\xBD"  // U+FFFD

struct LossyCase {
  const char* what;
  std::string in;
  std::string out;
};

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpartAndOnlyInvalidTextNeedsIt) {
  // In the mixed row F1 80 80, E1 80 and C2 are each a sequence cut short, which makes three
  // replacements before the b. The stray continuation bytes after it get one each. Letters there
  // are written as \x62 and the like because a hex escape takes every hex digit that follows:
  // \xC2b would be a single escape.
  const LossyCase cases[] = {
      {"empty", "", ""},
      {"valid text of every length", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"lone continuation", "\x80", R},
      {"bytes that never lead", "\xC0\xC1\xF5\xFF", R R R R},
      {"overlong two-byte", "\xC0\xAF", R R},
      {"overlong three-byte", "\xE0\x80\xAF", R R R},
      {"surrogate", "\xED\xA0\x80", R R R},
      {"past U+10FFFF", "\xF4\x90\x80\x80", R R R R},
      {"truncated at the end", "ok\xE2\x82", "ok" R},
      {"truncated before text", "\xF0\x9F\x98x", R "x"},
      {"truncated before a valid sequence", "\xE2\x82\xE2\x82\xAC", R "\xE2\x82\xAC"},
      {"mixed", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" R R R "b" R "c" R R "d"},
      {"nul is text", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.what;
    // Equal input and output means nothing was replaced, so is_utf8() must hold for exactly those
    // rows.
    EXPECT_EQ(is_utf8(c.in), c.in == c.out) << c.what;
  }
}

TEST(Utf8Lossy, AppendsAfterWhatIsThere) {
  std::string out = "kept ";
  append_utf8_lossy(out, "\xFF!");
  EXPECT_EQ(out, "kept " R "!");
}

TEST(Utf8Decode, GivesTheCodePointOrTheSubpartLength) {
  // For ill-formed input, length covers only the bytes that could still begin a character: 3 for
  // F0 9F 98, but 1 for E0 80, as 80 cannot follow E0.
  const struct {
    std::string_view in;
    char32_t code_point;
    int length;
    bool valid;
  } cases[] = {
      {"A", U'A', 1, true},
      {"\xC3\xA9", U'\u00E9', 2, true},
      {"\xE2\x82\xAC", U'\u20AC', 3, true},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4, true},
      {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, true},
      {"\xF0\x9F\x98", 0xFFFD, 3, false},
      {"\xE0\x80", 0xFFFD, 1, false},
      {"\xED\x9F\xBF", U'\uD7FF', 3, true},
      {"\xED\xA0\x80", 0xFFFD, 1, false},
  };
  for (const auto& c : cases) {
    const Utf8Char d = decode_utf8(c.in, 0);
    EXPECT_EQ(d.code_point, c.code_point) << testing::PrintToString(c.in);
    EXPECT_EQ(d.length, c.length) << testing::PrintToString(c.in);
    EXPECT_EQ(d.valid, c.valid) << testing::PrintToString(c.in);
  }
}

TEST(Utf8Prefix, NeverEndsInsideACharacter) {
  const std::string_view text = "ab\xC3\xA9\xE2\x82\xAC";  // a b é €
  // Indexed by the byte limit. The two-byte character fills bytes 2 and 3, so a limit of 3 falls
  // back to 2; limits 5 and 6 fall back to 4. Limit 8 is past the end and gives the full 7.
  const std::size_t expected[] = {0, 1, 2, 2, 4, 4, 4, 7, 7};
  for (std::size_t max = 0; max < std::size(expected); ++max) {
    EXPECT_EQ(utf8_prefix(text, max), expected[max]) << "at most " << max << " bytes";
  }
}

}  // namespace
}  // namespace torvel
