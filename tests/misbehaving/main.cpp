// The runner over checks that misbehave as ordinary C++ code does.
#include <span>
#include <vector>

#include "runner/run/run.hpp"
#include "tests/misbehaving/checks.hpp"
#include "tests/misbehaving/library_checks.hpp"

int main(int argc, char** argv) {
  std::vector<torvel::CheckDescriptor> checks;
  for (const std::span<const torvel::CheckDescriptor> table :
       {misbehaving::registration_table(), misbehaving::library_table()}) {
    checks.insert(checks.end(), table.begin(), table.end());
  }
  torvel::run_main(argc, argv, checks);
}
