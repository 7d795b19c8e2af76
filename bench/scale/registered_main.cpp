// The runner over self-registered scale checks and no table: start-up measured against the
// table of the same checks (torvel-check-scale-100000) by bench/compare.
#include "runner/run/run.hpp"

int main(int argc, char** argv) {
  torvel::run_main(argc, argv);
}
