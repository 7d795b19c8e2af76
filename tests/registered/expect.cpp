// Expectations that fail and let their check go on: two faults in one check, one in a thread the
// check started, and none.
#include "runtime/expect.hpp"

#include <thread>
#include <vector>

#include "runtime/registered_check.hpp"

TORVEL_CHECK(expect::shows_both_faults) {
  const int size = 9;
  const int limit = 8;
  TORVEL_EXPECT(size < limit, "for the image");
  torvel::expect_eq(std::vector<int>{1, 2}, std::vector<int>{1, 3});
}

TORVEL_CHECK(expect::counts_a_child_threads_fault) {
  std::thread child([] { torvel::expect_ne(4, 4); });
  child.join();
}

TORVEL_CHECK(expect::passes_when_all_hold) {
  TORVEL_EXPECT(1 < 2);
  torvel::expect_eq(2, 2);
}
