// The runner entry: parse, list or run, report, and end the process with status 0 or 101.
#pragma once

#include <span>

#include "runtime/check.hpp"

namespace torvel {

// Never returns: ends the process with status 0 (all passed, listing, usage) or 101.
[[noreturn]] void run_main(int argc, char** argv, std::span<const CheckDescriptor> checks);

}  // namespace torvel
