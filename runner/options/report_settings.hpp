// The options that reach the report writers and the timing of checks: what a writer is made with,
// without the whole command line.
#pragma once

#include <chrono>

namespace torvel {

struct TimeBounds {
  std::chrono::milliseconds warn;
  std::chrono::milliseconds critical;
  friend bool operator==(const TimeBounds&, const TimeBounds&) = default;
};

struct TimingOptions {
  bool ensure_time = false;
  TimeBounds unit{std::chrono::milliseconds(50), std::chrono::milliseconds(100)};
  TimeBounds integration{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
  TimeBounds doc{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
  friend bool operator==(const TimingOptions&, const TimingOptions&) = default;
};

struct OutputFlags {
  bool display_output = false;
  bool abort_on_panic = false;
  friend bool operator==(const OutputFlags&, const OutputFlags&) = default;
};

}  // namespace torvel
