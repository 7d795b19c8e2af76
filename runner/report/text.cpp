#include "runner/report/text.hpp"

#include <cstdint>

namespace torvel {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The range the second byte of a sequence must fall in, given its lead byte; the narrower
// ranges after E0, ED, F0 and F4 exclude overlong forms, surrogates and code points past
// U+10FFFF. Returns the total sequence length, or 0 for a byte that cannot lead a sequence.
int sequence_length(unsigned char lead, unsigned char& lo, unsigned char& hi) {
  lo = 0x80;
  hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    return 2;
  }
  if (lead == 0xE0) {
    lo = 0xA0;
    return 3;
  }
  if (lead == 0xED) {
    hi = 0x9F;
    return 3;
  }
  if (lead >= 0xE1 && lead <= 0xEF) {
    return 3;
  }
  if (lead == 0xF0) {
    lo = 0x90;
    return 4;
  }
  if (lead == 0xF4) {
    hi = 0x8F;
    return 4;
  }
  if (lead >= 0xF1 && lead <= 0xF3) {
    return 4;
  }
  return 0;
}

}  // namespace

// Each maximal invalid subpart (a lead byte and the continuation bytes that still fit it) becomes
// one U+FFFD, and decoding resumes at the byte that broke the sequence, so a stray byte never
// swallows the valid text after it.
void append_utf8_lossy(std::string& out, std::string_view bytes) {
  out.reserve(out.size() + bytes.size());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      std::size_t j = i + 1;
      while (j < size && static_cast<unsigned char>(bytes[j]) < 0x80) {
        ++j;
      }
      out.append(bytes.substr(i, j - i));
      i = j;
      continue;
    }
    unsigned char lo = 0;
    unsigned char hi = 0;
    const int len = sequence_length(lead, lo, hi);
    if (len == 0) {
      out.append(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int got = 1;
    while (got < len && j < size) {
      const auto b = static_cast<unsigned char>(bytes[j]);
      if (b < lo || b > hi) {
        break;
      }
      lo = 0x80;
      hi = 0xBF;
      ++j;
      ++got;
    }
    if (got == len) {
      out.append(bytes.substr(i, j - i));
    } else {
      out.append(kReplacement);
    }
    i = j;
  }
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  append_utf8_lossy(out, bytes);
  return out;
}

bool is_utf8(std::string_view bytes) {
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    ++i;
    if (lead < 0x80) {
      continue;
    }
    unsigned char lo = 0;
    unsigned char hi = 0;
    const int len = sequence_length(lead, lo, hi);
    if (len == 0 || size - i < static_cast<std::size_t>(len - 1)) {
      return false;
    }
    for (int got = 1; got < len; ++got, ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b < lo || b > hi) {
        return false;
      }
      lo = 0x80;
      hi = 0xBF;
    }
  }
  return true;
}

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
