// Rows read when the executable starts, beside a plain check in the same source: each row a check
// of its own at the registration's place among the source's checks.
#include "runtime/data_rows.hpp"

#include <string>
#include <vector>

#include "runtime/assert.hpp"

namespace {

struct WordRow {
  std::string name;
  unsigned word;
  unsigned expected;
};

// As a table read from a file would be: made at run time, its names included.
std::vector<WordRow> word_rows() {
  std::vector<WordRow> rows;
  for (unsigned i = 1; i <= 3; ++i) {
    rows.push_back({"word_" + std::to_string(i), i, i == 3 ? 7 : i * 2});
  }
  return rows;
}

}  // namespace

TORVEL_CHECK(data::first) {}

TORVEL_DATA_ROWS(data::doubles, word_rows) {
  torvel::assert_eq(row.word * 2, row.expected);
}

TORVEL_CHECK(data::last) {}
