#include "runner/report/text.hpp"

#include <cstdint>

namespace torvel {
// Rounds to the nearest unit of the last decimal, halves away from zero, in integer nanoseconds
// so that no binary fraction shifts a digit.
void append_fixed_seconds(std::string& out, Duration d, int decimals) {
  if (decimals < 0) {
    decimals = 0;
  }
  std::int64_t ns = d.count();
  if (ns < 0) {
    out.push_back('-');
    ns = -ns;
  }
  const int kept = decimals < 9 ? decimals : 9;
  std::int64_t unit = 1;
  for (int k = kept; k < 9; ++k) {
    unit *= 10;
  }
  std::int64_t scale = 1;
  for (int k = 0; k < kept; ++k) {
    scale *= 10;
  }
  const std::int64_t q = (ns + unit / 2) / unit;
  out.append(std::to_string(q / scale));
  if (decimals > 0) {
    out.push_back('.');
    std::string frac = std::to_string(q % scale);
    if (kept > 0) {
      out.append(static_cast<std::size_t>(kept) - frac.size(), '0').append(frac);
    }
    out.append(static_cast<std::size_t>(decimals - kept), '0');
  }
  out.push_back('s');
}

}  // namespace torvel
