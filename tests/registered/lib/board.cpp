// Self-registered checks in a static library that the executable links whole: ignored, and of
// another kind.
#include "runtime/registered_check.hpp"

namespace board {

TORVEL_CHECK(board::answers, torvel::ignored("needs a Vardenix board")) {}

TORVEL_CHECK(board::links_slowly, torvel::of_kind(torvel::CheckKind::Integration)) {}

}  // namespace board
