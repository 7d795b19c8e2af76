// The body of a work-bearing check; SCALE_WORK_ROUNDS is fixed when the executable is built.
#include <cstdint>

#include "bench/scale/scale_check.hpp"
#include "runtime/assert.hpp"

namespace scale {

void work_body() {
  torvel::assert_eq(worked_mismatches(SCALE_WORK_ROUNDS), std::uint32_t{0});
}

}  // namespace scale
