// The bodies of an uneven workload's checks: one function per index, since a check takes no
// arguments, each doing its index's rounds (workload.hpp). SCALE_WORKLOAD, SCALE_WORKLOAD_CHECKS
// and SCALE_WORK_ROUNDS are fixed when the executable is built.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "bench/scale/scale_check.hpp"
#include "bench/scale/workload.hpp"
#include "runtime/assert.hpp"

namespace scale {
namespace {

template <std::uint32_t I>
void workload_body() {
  constexpr std::uint32_t kRounds = workload_rounds(Workload::SCALE_WORKLOAD, I, SCALE_WORK_ROUNDS);
  torvel::assert_eq(worked_mismatches(kRounds), std::uint32_t{0});
}

constexpr auto kBodies = []<std::uint32_t... I>(std::integer_sequence<std::uint32_t, I...>) {
  return std::array<torvel::CheckFn, sizeof...(I)>{&workload_body<I>...};
}
(std::make_integer_sequence<std::uint32_t, SCALE_WORKLOAD_CHECKS>{});

}  // namespace

torvel::CheckFn workload_body_at(std::size_t index) {
  return kBodies.at(index);
}

}  // namespace scale
