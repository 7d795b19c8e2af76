// The table of checks that misbehave as ordinary C++ code does, for the black-box tests.
#pragma once

#include <span>

#include "runtime/check.hpp"

namespace misbehaving {

// How many checks the table holds: a run of some of them counts the rest as filtered out.
inline constexpr int kCheckCount = 25;

[[nodiscard]] std::span<const torvel::CheckDescriptor> registration_table();

}  // namespace misbehaving
