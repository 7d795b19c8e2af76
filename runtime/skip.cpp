/*
 * Skips by exception, which copies `reason`, so the viewed text may die during unwinding.
 */
#include "runtime/skip.hpp"

namespace torvel {

void skip(std::string_view reason) {
  throw SkipUnwind(reason);
}

}  // namespace torvel
