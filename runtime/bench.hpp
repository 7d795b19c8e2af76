// The measuring handle of a benchmark: iter() runs and times the benchmark's closure.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

namespace torvel {

class Bencher {
 public:
  // measure false: iter() runs the closure once (a benchmark run as a plain check).
  explicit Bencher(bool measure) : measure_(measure) {}

  template <class F>
  void iter(F&& fn) {
    using Fn = std::remove_reference_t<F>;
    iter_erased([](void* f) { (*static_cast<Fn*>(f))(); }, static_cast<void*>(&fn));
  }

  // Bytes one iteration processes; gives the throughput.
  void set_bytes(std::uint64_t bytes) { bytes_ = bytes; }

  [[nodiscard]] double median_ns() const { return median_ns_; }
  [[nodiscard]] double spread_ns() const { return spread_ns_; }
  // 0 when no byte count was declared.
  [[nodiscard]] double mb_per_s() const;

 private:
  void iter_erased(void (*call)(void*), void* fn);
  bool measure_;
  std::uint64_t bytes_ = 0;
  double median_ns_ = 0;
  double spread_ns_ = 0;
};

}  // namespace torvel
