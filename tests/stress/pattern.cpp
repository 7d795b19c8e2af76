#include "tests/stress/pattern.hpp"

#include <array>
#include <charconv>

namespace stress {
namespace {

// Zero-filled decimal of a fixed width, so that every line has the same length.
void append_padded(std::string& out, std::size_t value, std::size_t width) {
  std::array<char, 24> digits{};
  const char* end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  const auto length = static_cast<std::size_t>(end - digits.data());
  out.append(width > length ? width - length : 0, '0');
  out.append(digits.data(), length);
}

// Letters that change with every argument, so that a line moved to another place no longer fits.
// Column k holds letter (seed + 7k) mod 26, so the 26 possible fillers are made once and copied:
// millions of lines are made for the 256 MiB check and again to verify it.
void fill_line(std::string& line, std::size_t seed) {
  static const auto kFillers = [] {
    std::array<std::string, 26> fillers;
    for (std::size_t s = 0; s < fillers.size(); ++s) {
      for (std::size_t k = 0; k + 1 < kLineBytes; ++k) {
        fillers[s].push_back(static_cast<char>('a' + (s + (k * 7)) % 26));
      }
      fillers[s].push_back('\n');
    }
    return fillers;
  }();
  line.append(kFillers[seed % 26], line.size());
}

std::string_view source_tag(Source source) {
  switch (source) {
    case Source::Out:
      return "out";
    case Source::Child:
      return "kid";
    case Source::Err:
      return "err";
  }
  return "???";
}

}  // namespace

std::string load_name(std::size_t index) {
  std::string name = "load::check_";
  append_padded(name, index, 5);
  return name;
}

std::string load_header(std::size_t index, std::string_view thread) {
  std::string header = load_name(index);
  header += " runs on thread '";
  header += thread;
  header += "'\n";
  return header;
}

std::string load_line(std::size_t index, Source source, std::size_t counter) {
  std::string line = load_name(index);
  line += ' ';
  line += source_tag(source);
  line += ' ';
  append_padded(line, counter, 4);
  line += ' ';
  fill_line(line, (index * 31) + (counter * 3) + static_cast<std::size_t>(source));
  return line;
}

std::string load_failure_message(std::size_t index) {
  return load_name(index) + " fails on purpose";
}

std::source_location load_failure_site() {
  return std::source_location::current();
}

std::string big_line(std::size_t counter) {
  std::string line = "big ";
  append_padded(line, counter, 10);
  line += ' ';
  fill_line(line, counter);
  return line;
}

}  // namespace stress
