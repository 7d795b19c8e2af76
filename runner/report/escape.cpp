#include "runner/report/escape.hpp"

#include <array>
#include <charconv>
#include <cstdint>

#include "base/utf8.hpp"

namespace torvel {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr char kHex[] = "0123456789abcdef";

bool json_needs_escape(unsigned char b) {
  return b < 0x20 || b == 0x7F || b == '"' || b == '\\';
}

void append_json_escape(std::string& out, unsigned char b) {
  switch (b) {
    case '"':
      out.append("\\\"");
      return;
    case '\\':
      out.append("\\\\");
      return;
    case 0x08:
      out.append("\\b");
      return;
    case 0x09:
      out.append("\\t");
      return;
    case 0x0A:
      out.append("\\n");
      return;
    case 0x0C:
      out.append("\\f");
      return;
    case 0x0D:
      out.append("\\r");
      return;
    default:
      out.append("\\u00");
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
  }
}

// XML 1.0 allows tab, line feed and carriage return among the C0 controls, and excludes
// U+FFFE and U+FFFF; a document with any other such character is not well-formed, even inside
// CDATA or as a character reference, so those characters can only be replaced.
std::string xml_chars(std::string_view bytes) {
  std::string text = utf8_lossy(bytes);
  std::string out;
  out.reserve(text.size());
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') {
      out.append(kReplacement);
      continue;
    }
    // The decoded text is valid UTF-8, so EF always leads a three-byte sequence here.
    if (b == 0xEF && i + 2 < size && static_cast<unsigned char>(text[i + 1]) == 0xBF) {
      const auto last = static_cast<unsigned char>(text[i + 2]);
      if (last == 0xBE || last == 0xBF) {
        out.append(kReplacement);
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// One line's worth of text inside a CDATA section: a "]]>" would end the section, and "<?" is
// split as well so that no reader takes it for a processing instruction.
void append_cdata_section(std::string& out, std::string_view line) {
  out.append("<![CDATA[");
  std::size_t i = 0;
  while (i < line.size()) {
    if (line.substr(i, 3) == "]]>") {
      out.append("]]]]><![CDATA[>");
      i += 3;
    } else if (line.substr(i, 2) == "<?") {
      out.append("<]]><![CDATA[?");
      i += 2;
    } else {
      out.push_back(line[i]);
      ++i;
    }
  }
  out.append("]]>");
}

}  // namespace

std::size_t json_escaped_size(std::string_view bytes) {
  std::size_t size = bytes.size();
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (!json_needs_escape(b)) continue;
    // A named escape takes two bytes, "\u00XX" six.
    const bool named =
        b == '"' || b == '\\' || b == 0x08 || b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D;
    size += named ? 1 : 5;
  }
  return size;
}

void append_json_escaped(std::string& out, std::string_view bytes) {
  out.reserve(out.size() + bytes.size());
  std::size_t run = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (!json_needs_escape(b)) continue;
    out.append(bytes.substr(run, i - run));
    append_json_escape(out, b);
    run = i + 1;
  }
  out.append(bytes.substr(run));
}

void append_json_seconds(std::string& out, Duration d) {
  // Whole seconds plus the fraction, each converted on its own: dividing the whole nanosecond
  // count at once can round differently in the last digit.
  const std::int64_t ns = d.count();
  const std::int64_t whole = ns / 1'000'000'000;
  const std::int64_t nanos = ns % 1'000'000'000;
  const double seconds = static_cast<double>(whole) + static_cast<double>(nanos) / 1e9;
  // Fixed notation without a precision is the shortest form that reads back to the same double.
  std::array<char, 64> buf{};
  const auto [end, ec] =
      std::to_chars(buf.data(), buf.data() + buf.size(), seconds, std::chars_format::fixed);
  if (ec == std::errc()) out.append(buf.data(), end);
}

void append_xml_attribute(std::string& out, std::string_view bytes) {
  const std::string text = xml_chars(bytes);
  out.reserve(out.size() + text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      case '"':
        out.append("&quot;");
        break;
      case '\n':
        out.append("&#xA;");
        break;
      default:
        out.push_back(c);
    }
  }
}

// Each line becomes a section of its own with &#xA; between them. An empty line between two
// line feeds needs no section, but the first and the last section stay, even when empty, so
// that the element always holds CDATA at both ends.
IoResult append_cdata(std::string& out, std::string_view bytes, const CdataDrain& drain) {
  // A line feed ends every byte sequence, so the text is decoded a block of whole lines at a time,
  // as it would be whole, and never needs a cleaned copy of all of it.
  constexpr std::size_t kBlockBytes = std::size_t{64} << 10;
  bool first = true;
  std::size_t start = 0;
  while (true) {
    std::size_t end = bytes.size();
    if (end - start > kBlockBytes) {
      if (const std::size_t nl = bytes.find('\n', start + kBlockBytes); nl != bytes.npos) {
        end = nl + 1;
      }
    }
    const bool last_block = end == bytes.size();
    const std::string text = xml_chars(bytes.substr(start, end - start));
    const std::string_view block = text;
    std::size_t at = 0;
    for (std::size_t nl = block.find('\n'); nl != block.npos; nl = block.find('\n', at)) {
      const std::string_view line = block.substr(at, nl - at);
      if (first || !line.empty()) append_cdata_section(out, line);
      first = false;
      out.append("&#xA;");
      at = nl + 1;
    }
    // What follows the last line feed is the last line; a block before the last ends in one.
    if (last_block) {
      append_cdata_section(out, block.substr(at));
      return {};
    }
    if (drain) {
      if (IoResult r = drain(out); !r) return r;
    }
    start = end;
  }
}

void append_cdata(std::string& out, std::string_view bytes) {
  (void)append_cdata(out, bytes, CdataDrain());
}

}  // namespace torvel
