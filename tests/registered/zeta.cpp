// Checks with a fixture: the body sees the fixture's members, and a fixture whose constructor
// fails fails its check with that report.
#include <vector>

#include "runtime/assert.hpp"
#include "runtime/registered_check.hpp"

namespace {

class Image {
 protected:
  Image() : words_(4, 0xFFu) {}
  std::vector<unsigned> words_;
};

class NoBoard {
 protected:
  NoBoard() { torvel::panic("no board attached"); }
};

}  // namespace

TORVEL_CHECK_F(Image, zeta::fixture_sees_its_members) {
  torvel::assert_eq(words_.size(), 4);
}

TORVEL_CHECK_F(NoBoard, zeta::fixture_constructor_fails) {}
