/*
 * Raises a failed range assertion's finished text as a panic.
 */
#include "runtime/range_assert.hpp"

#include <utility>

#include "runtime/panic.hpp"

namespace torvel::detail {

void range_assertion_failed(std::string text, std::source_location where) {
  // Without `where`, the report would name this line.
  panic(std::move(text), where);
}

}  // namespace torvel::detail
