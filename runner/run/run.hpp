// The runner entry: parse, list or run, report, and end the process with status 0 or 101.
#pragma once

#include <span>

#include "runtime/check.hpp"

namespace torvel {

// Never returns: ends the process with status 0 (all passed, listing, usage) or 101. Runs the
// table's checks in its order, then every self-registered check (runtime/registered_check.hpp);
// two checks of one name stop the process before anything else, with status 101.
[[noreturn]] void run_main(int argc, char** argv, std::span<const CheckDescriptor> checks);
// Every self-registered check, with no table.
[[noreturn]] void run_main(int argc, char** argv);

}  // namespace torvel
