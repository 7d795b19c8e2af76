// What the console writer tests add to the shared writer fixture: stand-in colour sequences and
// the summary of a passing run.
#pragma once

#include <string>
#include <string_view>

#include "runner/report/console_output.hpp"
#include "tests/support/writer_fixture.hpp"

namespace torvel::testing {

// Recognisable stand-ins for control sequences: "<2>" sets colour 2, "<0>" resets.
inline TerminalStyle marker_style(int colors = 8) {
  TerminalStyle style;
  style.colors = colors;
  for (int n = 0; n < 8; ++n) {
    style.setaf[n] = "<" + std::to_string(n) + ">";
  }
  style.reset = "<0>";
  return style;
}

inline constexpr std::string_view kPassSummary =
    "\ntest result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in "
    "0.00s\n\n";

}  // namespace torvel::testing
