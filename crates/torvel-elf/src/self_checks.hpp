// The library's self-checks. They live at the end of lib.cpp and are compiled only into the
// self-check build of that file (TORVEL_SELF_CHECKS), so the library itself carries none of the
// check runtime; this header is what that build and the programs that run the checks include.
#pragma once

#include <span>

#include "runtime/assert.hpp"
#include "runtime/check_table.hpp"

namespace torvel_elf {

// The self-checks of this library, in registration order.
[[nodiscard]] std::span<const torvel::CheckDescriptor> self_checks();

}  // namespace torvel_elf
