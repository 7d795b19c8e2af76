#include "runner/report/text.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace torvel {
namespace {

using namespace std::chrono_literals;

#define R "\xEF\xBF\xBD"  // U+FFFD

struct LossyCase {
  const char* what;
  std::string in;
  std::string out;
};

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpartAndOnlyInvalidTextNeedsIt) {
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
    EXPECT_EQ(is_utf8(c.in), c.in == c.out) << c.what;
  }
}

TEST(Utf8Lossy, AppendsAfterWhatIsThere) {
  std::string out = "kept ";
  append_utf8_lossy(out, "\xFF!");
  EXPECT_EQ(out, "kept " R "!");
}

TEST(FixedSeconds, RoundsToTheLastDecimal) {
  const struct {
    Duration d;
    int decimals;
    const char* out;
  } cases[] = {
      {0ns, 2, "0.00s"},      {1200us, 3, "0.001s"},
      {499us, 3, "0.000s"},   {1250ms, 3, "1.250s"},
      {12340ms, 2, "12.34s"}, {999600us, 3, "1.000s"},
      {9996ms, 2, "10.00s"},  {1234567891ns, 9, "1.234567891s"},
      {1500ms, 0, "2s"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_fixed_seconds(out, c.d, c.decimals);
    EXPECT_EQ(out, c.out) << c.d.count() << " ns with " << c.decimals << " decimals";
  }
}

}  // namespace
}  // namespace torvel
