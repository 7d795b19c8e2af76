// One of two sources that register a check of the same name.
#include "runtime/registered_check.hpp"

TORVEL_CHECK(dup::unique_a) {}
TORVEL_CHECK(dup::same) {}
