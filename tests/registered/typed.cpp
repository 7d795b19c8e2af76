// One body over a list of types, beside a plain check: each type an instance of its own. Each
// registration stands on one line, where both compilers give the macro's position alike.
#include <array>
#include <deque>
#include <map>
#include <vector>

#include "runtime/assert.hpp"
#include "runtime/range_assert.hpp"
#include "runtime/typed_check.hpp"

TORVEL_TYPED_CHECK(typed::keeps_order, (std::vector<int>, std::deque<int>, std::array<int, 3>)) {
  const T c{3, 1, 2};
  torvel::assert_elements(c, {3, 1, 2});
}

TORVEL_TYPED_CHECK(typed::size, (char, std::map<int, std::vector<int>>), torvel::ignored("later")) {
  TORVEL_ASSERT(sizeof(T) >= 1);
}

TORVEL_CHECK(typed::plain) {}
