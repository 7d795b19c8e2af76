// The other source that registers dup::same.
#include "runtime/registered_check.hpp"

TORVEL_CHECK(dup::same) {}
