// The self-check executable: the runner over this library's registered self-checks.
#include "runner/run/run.hpp"
#include "self_checks.hpp"

int main(int argc, char** argv) {
  torvel::run_main(argc, argv, torvel_elf::self_checks());
}
