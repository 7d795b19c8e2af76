// The unit in which the runner measures and reports a check's time: whole nanoseconds, so that
// rounding to the digits a report shows never meets a binary fraction.
#pragma once

#include <chrono>

namespace torvel {

using Duration = std::chrono::nanoseconds;

}  // namespace torvel
