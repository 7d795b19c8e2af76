// The self-check executable: the runner over this library's registered self-checks.
#include "lib.hpp"
#include "runner/run/run.hpp"

int main(int argc, char** argv) {
  torvel::run_main(argc, argv, torvel_elf::self_checks());
}
