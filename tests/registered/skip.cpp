// A check that skips itself while it runs, beside one registered ignored with the same reason.
#include "runtime/skip.hpp"

#include <iostream>

#include "runtime/registered_check.hpp"

TORVEL_CHECK(skip::at_run_time) {
  std::cout << "looking for a board\n";
  torvel::skip("no board attached");
}

TORVEL_CHECK(skip::when_registered, torvel::ignored("no board attached")) {}
