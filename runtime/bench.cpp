/*
 * Times a benchmark's closure in batches and keeps the median and spread in nanoseconds per call.
 * iter_erased first finds a batch size, then samples with it. mb_per_s depends on that median and
 * gives 0 before a measured run.
 */
#include "runtime/bench.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

namespace torvel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSamples = 50;
// Each sample runs long enough that the clock's own cost and resolution do not matter.
constexpr auto kSampleTarget = std::chrono::microseconds(500);

double run_batch(void (*call)(void*), void* fn, std::uint64_t count) {
  const Clock::time_point start = Clock::now();
  for (std::uint64_t i = 0; i < count; ++i) {
    call(fn);
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

}  // namespace

void Bencher::iter_erased(void (*call)(void*), void* fn) {
  if (!measure_) {
    call(fn);
    return;
  }
  std::uint64_t batch = 1;
  const double target = std::chrono::duration<double, std::nano>(kSampleTarget).count();
  // At a steady 100 ns a call, 4096 calls take 409.6 us, so the batch doubles once more to 8192.
  while (batch < (std::uint64_t{1} << 40) && run_batch(call, fn, batch) < target) {
    batch *= 2;
  }

  std::vector<double> per_iter(kSamples);
  for (double& t : per_iter) {
    t = run_batch(call, fn, batch) / static_cast<double>(batch);
  }
  std::sort(per_iter.begin(), per_iter.end());
  // With 50 sorted samples the middle lies between indexes 24 and 25; this formula needs an even
  // kSamples.
  median_ns_ = (per_iter[kSamples / 2 - 1] + per_iter[kSamples / 2]) / 2;
  spread_ns_ = per_iter.back() - per_iter.front();
}

double Bencher::mb_per_s() const {
  if (bytes_ == 0 || median_ns_ <= 0) {
    return 0;
  }
  // bytes per nanosecond * 1e9 / 1e6
  return static_cast<double>(bytes_) * 1000.0 / median_ns_;
}

}  // namespace torvel
