// The entry of a check executable made only of self-registered checks.
#include "runner/run/run.hpp"

int main(int argc, char** argv) {
  torvel::run_main(argc, argv);
}
