// What the machine-readable writer tests add to the shared writer fixture.
#pragma once

#include <string>

#include "tests/support/writer_fixture.hpp"

namespace torvel::testing {

// Every byte value once, in order.
inline std::string every_byte() {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  return all;
}

}  // namespace torvel::testing
