// What a check's recorded position points at in this project's sources, for the tests that hold
// reports and listings to the source they send users to.
#pragma once

#include <expected>
#include <string>

#include "runtime/check.hpp"

namespace torvel::testing {

struct Framed {
  std::string line;  // the whole source line of the position
  std::string text;  // the part from start_col up to end_col
};

// The one line the position covers and what it frames; the fault when the source cannot be read
// or the position is not within one of its lines.
[[nodiscard]] std::expected<Framed, std::string> framed_by(const CheckDescriptor& check);

}  // namespace torvel::testing
