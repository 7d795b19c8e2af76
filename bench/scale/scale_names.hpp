// The generated names of the scale checks (tools/gen-scale-table): kCount names, in index order.
#pragma once

#include <cstddef>

namespace scale {

inline constexpr std::size_t kNameWidth = sizeof("scale::check_00000") - 1;
extern const std::size_t kCount;
extern const char kNames[][kNameWidth + 1];

}  // namespace scale
