// The runner over checks that misbehave as ordinary C++ code does.
#include "runner/run/run.hpp"
#include "tests/misbehaving/checks.hpp"

int main(int argc, char** argv) {
  torvel::run_main(argc, argv, misbehaving::registration_table());
}
