// The registration table of a scale executable, from the names generated for its size.
#include <string_view>
#include <vector>

#include "bench/scale/scale_check.hpp"
#include "bench/scale/scale_names.hpp"

// The work-bearing executables run work_body instead, and the uneven workloads a body of each
// index's own (workload_check.cpp).
#ifndef SCALE_BODY
#define SCALE_BODY check_body
#endif
#ifdef SCALE_WORKLOAD
#define SCALE_BODY_AT(i) workload_body_at(i)
#else
#define SCALE_BODY_AT(i) SCALE_BODY
#endif

namespace scale {

std::span<const torvel::CheckDescriptor> checks() {
  // Built once at start-up from the generated names: a few microseconds per thousand checks.
  static const std::vector<torvel::CheckDescriptor> table = [] {
    std::vector<torvel::CheckDescriptor> rows;
    rows.reserve(kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
#ifdef SCALE_CRASH_AT
      if (i == SCALE_CRASH_AT) {
        rows.push_back(torvel::check(std::string_view(kNames[i], kNameWidth), crash_body));
        continue;
      }
#endif
      rows.push_back(torvel::check(std::string_view(kNames[i], kNameWidth), SCALE_BODY_AT(i)));
    }
    return rows;
  }();
  return table;
}

}  // namespace scale
