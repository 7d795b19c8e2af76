// The check that ends its process, for the guarded benchmark row.
#include <csignal>

#include "bench/scale/scale_check.hpp"

namespace scale {

void crash_body() {
  std::raise(SIGSEGV);
}

}  // namespace scale
