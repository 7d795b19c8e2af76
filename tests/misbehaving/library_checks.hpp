// The table of checks that use what C++ libraries use (pthread_exit, OpenMP, fork, C stdio's
// closing, reopening and buffering, small stacks, pools), for the black-box tests.
#pragma once

#include <span>

#include "runtime/check.hpp"
#include "tests/misbehaving/checks.hpp"

namespace misbehaving {

inline constexpr int kLibraryCheckCount = 41;
// Every check of the fixture: a run of some of them counts the rest as filtered out.
inline constexpr int kFixtureChecks = kCheckCount + kLibraryCheckCount;

[[nodiscard]] std::span<const torvel::CheckDescriptor> library_table();

}  // namespace misbehaving
