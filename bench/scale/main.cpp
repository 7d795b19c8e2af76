// The check runner over the generated table of trivial checks: what the runner itself costs per
// check, measured against the reference programs by bench/compare.
#include "bench/scale/scale_check.hpp"
#include "runner/run/run.hpp"

int main(int argc, char** argv) {
  torvel::run_main(argc, argv, scale::checks());
}
