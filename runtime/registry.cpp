#include "runtime/registry.hpp"

#include <algorithm>
#include <string_view>

namespace torvel {
namespace {

// Constant-initialised, so that they are valid before any node's initialisation runs.
constinit RegisteredCheck* g_first = nullptr;
constinit RegisteredCheck* g_last = nullptr;
constinit RegisteredRows* g_first_rows = nullptr;
constinit RegisteredRows* g_last_rows = nullptr;

struct Entry {
  const CheckDescriptor* check;
  std::size_t linked;  // its place on the list: the order of its source, for checks of one line
};

// The files of one source's checks share one text, so equal pointers settle most comparisons.
bool before(const Entry& a, const Entry& b) {
  const CheckDescriptor& x = *a.check;
  const CheckDescriptor& y = *b.check;
  if (x.source_file.data() != y.source_file.data()) {
    const std::string_view fx = x.source_file;
    const std::string_view fy = y.source_file;
    if (fx != fy) {
      return fx < fy;
    }
  }
  if (x.start_line != y.start_line) {
    return x.start_line < y.start_line;
  }
  return a.linked < b.linked;
}

}  // namespace

LinkedCheck::LinkedCheck(RegisteredCheck& node) noexcept {
  // Appended, so that one source's checks keep the order in which it declares them.
  if (g_last == nullptr) {
    g_first = &node;
  } else {
    g_last->next_ = &node;
  }
  g_last = &node;
}

LinkedCheck::LinkedCheck(RegisteredCheck* nodes, std::size_t count) noexcept {
  for (std::size_t k = 0; k < count; ++k) {
    LinkedCheck{nodes[k]};
  }
}

LinkedRows::LinkedRows(RegisteredRows& node) noexcept {
  if (g_last_rows == nullptr) {
    g_first_rows = &node;
  } else {
    g_last_rows->next_ = &node;
  }
  g_last_rows = &node;
}

const RegisteredCheck* first_registered_check() {
  return g_first;
}

namespace {

// A stretch of the list already in order: most often one source's checks.
struct Run {
  const RegisteredCheck* first;
  const RegisteredCheck* last;
  std::size_t count;
  std::size_t linked;  // the place of its first node on the list
};

bool precedes(const RegisteredCheck* a, std::size_t la, const RegisteredCheck* b, std::size_t lb) {
  return before({&a->descriptor(), la}, {&b->descriptor(), lb});
}

// The list's runs, ordered by their first check; empty when two of them interleave (a header's
// checks among those of the sources that include it), which needs a sort of every check.
std::vector<Run> ordered_runs() {
  std::vector<Run> runs;
  std::size_t place = 0;
  for (const RegisteredCheck* node = g_first; node != nullptr; node = node->next(), ++place) {
    if (runs.empty() || !precedes(runs.back().last, place - 1, node, place)) {
      runs.push_back({node, node, 0, place});
    }
    runs.back().last = node;
    ++runs.back().count;
  }
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
    return precedes(a.first, a.linked, b.first, b.linked);
  });
  for (std::size_t k = 1; k < runs.size(); ++k) {
    const Run& a = runs[k - 1];
    if (!precedes(a.last, a.linked + a.count - 1, runs[k].first, runs[k].linked)) {
      return {};
    }
  }
  return runs;
}

}  // namespace

namespace {

std::vector<CheckDescriptor> ordered_checks() {
  std::vector<CheckDescriptor> out;
  if (g_first == nullptr) {
    return out;
  }
  // Linking order follows the order in which the linker was given the objects; sorting makes it
  // the sources' own. Each source's checks are already in order, so the sources' runs are put
  // in order as wholes.
  const std::vector<Run> runs = ordered_runs();
  if (!runs.empty()) {
    std::size_t total = 0;
    for (const Run& r : runs) {
      total += r.count;
    }
    out.reserve(total);
    for (const Run& r : runs) {
      const RegisteredCheck* node = r.first;
      for (std::size_t k = 0; k < r.count; ++k, node = node->next()) {
        out.push_back(node->descriptor());
      }
    }
    return out;
  }
  std::vector<Entry> entries;
  for (const RegisteredCheck* node = g_first; node != nullptr; node = node->next()) {
    entries.push_back({&node->descriptor(), entries.size()});
  }
  std::sort(entries.begin(), entries.end(), before);
  out.reserve(entries.size());
  for (const Entry& e : entries) {
    out.push_back(*e.check);
  }
  return out;
}

// The registrations of rows, by position; each expands into its rows' checks.
std::vector<const RegisteredRows*> ordered_rows() {
  std::vector<const RegisteredRows*> rows;
  for (const RegisteredRows* node = g_first_rows; node != nullptr; node = node->next()) {
    rows.push_back(node);  // a few: one per registration, not per row
  }
  std::vector<Entry> entries;
  entries.reserve(rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    entries.push_back({&rows[k]->base(), k});
  }
  std::sort(entries.begin(), entries.end(), before);
  std::vector<const RegisteredRows*> out;
  out.reserve(rows.size());
  for (const Entry& e : entries) {
    out.push_back(rows[e.linked]);
  }
  return out;
}

}  // namespace

bool any_registered_checks() {
  return g_first != nullptr || g_first_rows != nullptr;
}

std::vector<CheckDescriptor> registered_checks() {
  std::vector<CheckDescriptor> checks = ordered_checks();
  if (g_first_rows == nullptr) {
    return checks;
  }
  // The rows' checks, asked for now, join the others at their registration's place.
  std::vector<CheckDescriptor> out;
  std::size_t next = 0;
  for (const RegisteredRows* rows : ordered_rows()) {
    while (next < checks.size() && before({&checks[next], 0}, {&rows->base(), 1})) {
      out.push_back(checks[next++]);
    }
    rows->expand(out);
  }
  out.insert(out.end(), checks.begin() + static_cast<std::ptrdiff_t>(next), checks.end());
  return out;
}

}  // namespace torvel
