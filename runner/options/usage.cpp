/*
 * Builds the help text in one string: a usage line, one entry for each option table row marked as
 * shown, then a fixed closing text. Each entry puts the option's names and placeholder on the left
 * and its help, wrapped to a fixed width, in a column on the right. Nothing is printed here and no
 * state is kept between calls, so the result depends only on the table and the program path passed
 * in.
 */
#include "runner/options/usage.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "runner/options/option_table.hpp"

namespace torvel {

namespace {

using options_detail::Arity;
using options_detail::kOptions;
using options_detail::OptionRow;

constexpr std::size_t kHelpColumn = 24;
// Counts the help column alone, so a full line reaches 24 + 54 = 78 bytes.
constexpr std::size_t kRowWidth = 54;

// Appended as it stands, without passing through help_rows, so its line breaks are set by hand.
// The flags it names are not taken from the option table and have to be kept in step with it.
constexpr std::string_view kClosing =
    "The FILTER string is tested against the name of all tests, and only those\n"
    "tests whose names contain the filter are run. Multiple filter strings may\n"
    "be passed, which will run all tests matching any of the filters.\n"
    "\n"
    "By default, all tests are run in parallel. This can be altered with the\n"
    "--test-threads flag when running tests (set it to 1).\n"
    "\n"
    "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
    "the tests in random order. Pass the generated \"shuffle seed\" to\n"
    "--shuffle-seed to run the tests in the same order again. Note that\n"
    "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
    "parallel.\n"
    "\n"
    "All tests have their standard output and standard error captured by default.\n"
    "This can be overridden with the --no-capture flag, or by setting\n"
    "TORVEL_TEST_NOCAPTURE to a value other than \"0\".\n"
    "Logging is not captured by default.\n"
    "\n"
    "Test Attributes:\n"
    "\n"
    "    `torvel::check(name, fn)` - Registers a plain check; fn takes no arguments.\n"
    "    `torvel::bench(name, fn)` - Registers a benchmark; fn takes one argument, the\n"
    "                                measuring handle `torvel::Bencher&`.\n"
    "    `.expect_panic()`         - The check passes only if fn fails. With a text, as\n"
    "                                in `.expect_panic(\"text\")`, the text must occur in\n"
    "                                the failure message.\n"
    "    `.ignored()`              - The check is skipped in normal runs; it is run with\n"
    "                                --ignored or --include-ignored. A reason may be\n"
    "                                given, as in `.ignored(\"reason\")`.\n";

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Fills rows greedily up to kRowWidth bytes. Every line of the help starts a new row, and runs
// of blanks (the indentation of continuation lines included) collapse, so the stored texts may
// be laid out for reading in the source.
std::vector<std::string> help_rows(std::string_view help) {
  std::vector<std::string> rows;
  while (!help.empty()) {
    const auto eol = help.find('\n');
    std::string_view line = help.substr(0, eol);
    help = eol == std::string_view::npos ? std::string_view() : help.substr(eol + 1);
    std::string row;
    while (!line.empty()) {
      std::size_t start = 0;
      while (start < line.size() && is_blank(line[start])) {
        ++start;
      }
      std::size_t end = start;
      while (end < line.size() && !is_blank(line[end])) {
        ++end;
      }
      const std::string_view word = line.substr(start, end - start);
      line.remove_prefix(end);
      // Only blanks were left on the line; stopping here keeps an empty word from adding a
      // trailing space.
      if (word.empty()) {
        break;
      }
      // The 1 is the joining space: a row of 50 bytes takes a 3-byte word (54) but not a 4-byte
      // one. A word longer than the limit is never split and gets a row to itself.
      if (!row.empty() && row.size() + 1 + word.size() <= kRowWidth) {
        row += ' ';
      } else if (!row.empty()) {
        rows.push_back(std::move(row));
        row.clear();
      }
      row += word;
    }
    // A blank help line leaves the row empty and so adds nothing to the output.
    if (!row.empty()) {
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

void append_entry(std::string& out, const OptionRow& row) {
  std::string entry = "    ";
  if (row.short_name != '\0') {
    entry += '-';
    entry += row.short_name;
    entry += row.long_name.empty() ? " " : ", ";
  } else {
    // As wide as "-h, ", so long names line up whether or not there is a short one.
    entry += "    ";
  }
  if (!row.long_name.empty()) {
    entry += "--";
    entry += row.long_name;
    entry += ' ';
  }
  if (row.arity != Arity::Flag) {
    entry += row.placeholder;
  }
  const std::string indent(kHelpColumn, ' ');
  // "    -h, --help " is 15 bytes and gets 9 spaces. An entry of 24 bytes or more would touch its
  // help, which therefore starts on the next line.
  if (entry.size() < kHelpColumn) {
    entry.resize(kHelpColumn, ' ');
  } else {
    entry += '\n';
    entry += indent;
  }
  const auto rows = help_rows(row.help);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) {
      entry += '\n';
      entry += indent;
    }
    entry += rows[i];
  }
  out += entry;
}

}  // namespace

std::string usage_text(std::span<const std::string> args) {
  std::string out = "Usage: ";
  out += args.empty() ? std::string_view("...") : std::string_view(args.front());
  out += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
  bool first = true;
  for (const OptionRow& row : kOptions) {
    if (!row.shown) {
      continue;
    }
    // The break goes before every entry but the first shown one, so skipped rows leave no gap and
    // the last entry's line is ended after the loop.
    if (!first) {
      out += '\n';
    }
    first = false;
    append_entry(out, row);
  }
  out += "\n\n\n";
  out += kClosing;
  return out;
}

}  // namespace torvel
