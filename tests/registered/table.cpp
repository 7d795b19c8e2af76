// A table beside the self-registered checks: its checks come first, in its order.
#include "runner/run/run.hpp"
#include "runtime/check_table.hpp"

namespace table {

void first() {}

}  // namespace table

namespace {

#include "table.positions.inc"

constexpr auto kChecks =
    torvel::check_table(kCheckPositions, torvel::check("table::first", table::first));

}  // namespace

int main(int argc, char** argv) {
  torvel::run_main(argc, argv, kChecks);
}
