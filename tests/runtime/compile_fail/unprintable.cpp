// A check that compares values of a type a failure report cannot show: it must not compile, and
// the one error says why and names the type. Built with TORVEL_PRINTABLE, the type gets a debug()
// member and the same check compiles, so the error has no other cause.
#include <string>

#include "runtime/assert.hpp"

namespace tests {

struct Opaque {
  int bits;
  friend bool operator==(Opaque, Opaque) = default;
#ifdef TORVEL_PRINTABLE
  [[nodiscard]] std::string debug() const {
    return "Opaque";
  }
#endif
};

void compares_opaque_values() {
  torvel::assert_eq(Opaque{1}, Opaque{2});
}

}  // namespace tests
