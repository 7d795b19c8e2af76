#include "runtime/registry.hpp"

#include <algorithm>
#include <string_view>

namespace torvel {
namespace {

// Constant-initialised, so that they are valid before any node's initialisation runs.
constinit RegisteredCheck* g_first = nullptr;
constinit RegisteredCheck* g_last = nullptr;

// The files of one source's checks share one text, so equal pointers settle most comparisons.
bool before(const CheckDescriptor& a, const CheckDescriptor& b) {
  if (a.source_file.data() != b.source_file.data()) {
    const std::string_view fa = a.source_file;
    const std::string_view fb = b.source_file;
    if (fa != fb) {
      return fa < fb;
    }
  }
  return a.start_line < b.start_line;
}

}  // namespace

RegisteredCheck::RegisteredCheck(const CheckDescriptor& descriptor) noexcept
    : descriptor_(descriptor) {
  // Appended, so that one source's checks keep the order in which it declares them.
  if (g_last == nullptr) {
    g_first = this;
  } else {
    g_last->next_ = this;
  }
  g_last = this;
}

const RegisteredCheck* first_registered_check() {
  return g_first;
}

std::vector<CheckDescriptor> registered_checks() {
  std::vector<CheckDescriptor> out;
  std::size_t count = 0;
  for (const RegisteredCheck* node = g_first; node != nullptr; node = node->next()) {
    ++count;
  }
  out.reserve(count);
  for (const RegisteredCheck* node = g_first; node != nullptr; node = node->next()) {
    out.push_back(node->descriptor());
  }
  // Linking order follows the order in which the linker was given the objects; the sort makes
  // it the sources' own. A stable sort keeps one line's checks (made by one macro of the user's)
  // in the order of their declarations.
  if (!std::is_sorted(out.begin(), out.end(), before)) {
    std::stable_sort(out.begin(), out.end(), before);
  }
  return out;
}

}  // namespace torvel
