/*
 * Pins down the escaping used by the JSON and XML reports in two ways. Tables compare the appended
 * text byte for byte, and round trips pass it through jq and xmllint to show that a real parser
 * gets the decoded text back. The small wrappers turn the appending functions into functions that
 * return a string, so that a table row is just input and expected output.
 */
#include "runner/report/escape.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/utf8.hpp"
#include "tests/machine/consumers.hpp"
#include "tests/machine/machine_fixture.hpp"

namespace torvel {
namespace {

using testing::every_byte;

std::string json(std::string_view bytes) {
  std::string out;
  append_json_escaped(out, bytes);
  return out;
}
std::string attribute(std::string_view bytes) {
  std::string out;
  append_xml_attribute(out, bytes);
  return out;
}
std::string cdata(std::string_view bytes) {
  std::string out;
  append_cdata(out, bytes);
  return out;
}

constexpr std::string_view kFffd = "\xEF\xBF\xBD";

TEST(JsonEscape, EveryByteValue) {
  // The counter is an int because an 8-bit type could not reach 256 and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    const std::string in(1, static_cast<char>(b));
    std::string want;
    switch (b) {
      case '"':
        want = "\\\"";
        break;
      case '\\':
        want = "\\\\";
        break;
      case 0x08:
        want = "\\b";
        break;
      case 0x09:
        want = "\\t";
        break;
      case 0x0A:
        want = "\\n";
        break;
      case 0x0C:
        want = "\\f";
        break;
      case 0x0D:
        want = "\\r";
        break;
      default: {
        if (b < 0x20 || b == 0x7F) {
          constexpr char kHex[] = "0123456789abcdef";
          want = std::string("\\u00") + kHex[b >> 4] + kHex[b & 15];
        } else {
          want = in;  // bytes of multi-byte characters included: never widened or escaped
        }
      }
    }
    EXPECT_EQ(json(in), want) << "byte " << b;
    // The size function has to agree with what the appender writes, for escapes of two and six
    // characters as well as plain bytes.
    EXPECT_EQ(json_escaped_size(in), want.size()) << "byte " << b;
  }
  EXPECT_EQ(json("say \"hi\"\\\x01\x1b\x7f"), "say \\\"hi\\\"\\\\\\u0001\\u001b\\u007f");
}

TEST(JsonEscape, ParserReadsBackTheText) {
  // The whole byte range after lossy decoding, as the writer hands captured output over.
  const std::string text = utf8_lossy(every_byte()) + "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  // The text holds a line feed of its own; it has to leave the escaper as \n, or the object would
  // be split over two lines and fail the next check.
  const std::string line = "{ \"v\": \"" + json(text) + "\" }\n";
  ASSERT_TRUE(testing::json_lines_valid(line));
  EXPECT_EQ(testing::json_field(line, ".v"), text);
}

TEST(JsonSeconds, ShortestPositionalForm) {
  using std::chrono::nanoseconds;
  // The last row is the largest 64-bit count. Doubles near 9.2e9 lie about 0.0000019 apart, so six
  // decimals are enough to name the nearest one and the remaining digits are dropped.
  const struct {
    std::int64_t ns;
    std::string_view text;
  } cases[] = {
      {0, "0"},
      {500'000'000, "0.5"},
      {1'200'000, "0.0012"},
      {1'822'000, "0.001822"},
      {1, "0.000000001"},
      {150'123'456, "0.150123456"},
      {2'000'000'000, "2"},
      {61'500'000'000, "61.5"},
      {123'456'789'000'000'000, "123456789"},
      {9'223'372'036'854'775'807, "9223372036.854776"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_seconds(out, nanoseconds(c.ns));
    EXPECT_EQ(out, c.text) << c.ns << "ns";
    // Whole seconds first, so the sum is rounded once, like the reader's.
    const double whole =
        static_cast<double>(c.ns / 1'000'000'000);  // NOLINT(bugprone-integer-division)
    const double frac = static_cast<double>(c.ns % 1'000'000'000) / 1e9;
    EXPECT_EQ(std::strtod(out.c_str(), nullptr), whole + frac) << c.ns << "ns reads back";
  }
}

TEST(XmlAttribute, EscapesMarkupAndKeepsTheRest) {
  // A line feed becomes a character reference, while tab and carriage return stay raw. The single
  // quote stays too, as the values are delimited by double quotes.
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"tests::applies_vardenix_fields", "tests::applies_vardenix_fields"},
      {"a & b < c > d \"e\" 'f'", "a &amp; b &lt; c &gt; d &quot;e&quot; 'f'"},
      {"one\ntwo\n", "one&#xA;two&#xA;"},
      {"tab\there\rcr", "tab\there\rcr"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(attribute(c.in), c.out) << c.in;
}

// XML 1.0 cannot carry these characters in any form, so they become U+FFFD; so does every
// invalid UTF-8 sequence, since the document declares UTF-8.
TEST(XmlText, CharactersXmlCannotCarryBecomeReplacements) {
  const std::string r(kFffd);
  // The zero byte needs an explicit length, or the view would end before it. The second row is cut
  // into pieces because a hex escape takes in every hex digit that follows: "\x01b" would be one
  // escape.
  const struct {
    std::string_view in;
    std::string out;
  } cases[] = {
      {std::string_view("\x00", 1), r},
      {"a\x01"
       "b\x08"
       "c\x0B"
       "d\x0C"
       "e\x0E"
       "f\x1F"
       "g",
       "a" + r + "b" + r + "c" + r + "d" + r + "e" + r + "f" + r + "g"},
      {"\x1b[31mred", r + "[31mred"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", r + r + r},
      {"\xFF(\xC3", r + "(" + r},
      {"\x7F\xC2\x80", "\x7F\xC2\x80"},  // allowed in XML 1.0, kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(attribute(c.in), c.out) << ::testing::PrintToString(c.in);
    EXPECT_EQ(cdata(c.in), "<![CDATA[" + c.out + "]]>") << ::testing::PrintToString(c.in);
  }
}

// A "]]>" is cut after its brackets, so "]]" ends one section and ">" starts the next. Each line
// feed is written between sections as a reference, which is why "\n" alone gives an empty section
// on both sides.
TEST(Cdata, SplitsTerminatorsAndLineFeeds) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"", "<![CDATA[]]>"},
      {"plain", "<![CDATA[plain]]>"},
      {"abc\n", "<![CDATA[abc]]>&#xA;<![CDATA[]]>"},
      {"\n", "<![CDATA[]]>&#xA;<![CDATA[]]>"},
      {"\n\n", "<![CDATA[]]>&#xA;&#xA;<![CDATA[]]>"},
      {"a\n\n\nb", "<![CDATA[a]]>&#xA;&#xA;&#xA;<![CDATA[b]]>"},
      {"]]>", "<![CDATA[]]]]><![CDATA[>]]>"},
      {"a]]]>b", "<![CDATA[a]]]]]><![CDATA[>b]]>"},
      {"<?xml?>", "<![CDATA[<]]><![CDATA[?xml?>]]>"},
      {"x]]>\n<?", "<![CDATA[x]]]]><![CDATA[>]]>&#xA;<![CDATA[<]]><![CDATA[?]]>"},
      {"cr\r\n", "<![CDATA[cr\r]]>&#xA;<![CDATA[]]>"},
      // Text that itself opens a section before a line feed keeps every character of it.
      {"<![CDATA[\nx", "<![CDATA[<![CDATA[]]>&#xA;<![CDATA[x]]>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cdata(c.in), c.out) << ::testing::PrintToString(c.in);
    EXPECT_EQ(cdata(c.in).find('\n'), std::string::npos);
  }
}

// What a parser reads back is the text after decoding, line feeds included.
TEST(XmlText, ParserReadsBackWhatWasWritten) {
  const std::string all = every_byte();
  const std::string doc = "<a b=\"" + attribute(all) + "\">" + cdata(all) + "</a>";
  ASSERT_TRUE(testing::xml_well_formed(doc));

  const std::string text = "x]]>y\n\n<?z & \"q\" <![CDATA[\n\xC3\xA9\x01\xFF\tend\n";
  // The control byte and the invalid byte each turn into one replacement character; the rest,
  // markup included, is unchanged.
  const std::string want =
      "x]]>y\n\n<?z & \"q\" <![CDATA[\n\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\tend\n";
  const std::string doc2 = "<a b=\"" + attribute(text) + "\">" + cdata(text) + "</a>";
  ASSERT_TRUE(testing::xml_well_formed(doc2));
  // string(/a) joins the split sections and the references between them, so the cuts have to
  // vanish in the reading.
  EXPECT_EQ(testing::xml_string(doc2, "string(/a)"), want);
  // A raw tab in an attribute reads as a space (attribute value normalisation).
  std::string attr_want = want;
  // The text holds a single tab, so replacing the first is enough. Its line feeds survive
  // normalisation because they were written as references.
  attr_want[attr_want.find('\t')] = ' ';
  EXPECT_EQ(testing::xml_string(doc2, "string(/a/@b)"), attr_want);
}

}  // namespace
}  // namespace torvel
