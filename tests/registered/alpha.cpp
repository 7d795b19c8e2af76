// Self-registered checks of one source: plain, expected to fail, and failing.
#include "runtime/assert.hpp"
#include "runtime/registered_check.hpp"

namespace {

int doubled(int v) {
  return v * 2;
}

}  // namespace

TORVEL_CHECK(codec::varint::round_trips) {
  torvel::assert_eq(doubled(150), 300);
}

TORVEL_CHECK(codec::varint::rejects_overlong, torvel::expect_panic("overlong")) {
  torvel::panic("overlong varint");
}

TORVEL_CHECK(codec::fails_on_purpose) {
  torvel::assert_eq(doubled(2), 5);
}
