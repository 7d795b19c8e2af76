// The table of checks that misbehave as ordinary C++ code does, for the black-box tests.
#pragma once

#include <span>

#include "runtime/check.hpp"

namespace misbehaving {

[[nodiscard]] std::span<const torvel::CheckDescriptor> registration_table();

}  // namespace misbehaving
