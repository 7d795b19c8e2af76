// Text helpers shared by the report writers.
#pragma once

#include <string>
#include <string_view>

#include "runner/report/duration.hpp"

namespace torvel {

// Seconds with exactly `decimals` digits after the point, then "s": "0.001s", "12.34s".
void append_fixed_seconds(std::string& out, Duration d, int decimals);

}  // namespace torvel
