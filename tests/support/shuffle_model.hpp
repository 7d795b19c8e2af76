// An independent model of the shuffled run order, written from its definition and sharing no code
// with the runner, so the tests can predict the order for any seed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvel::testing {

// SipHash with C compression and D finalisation rounds over a whole byte string.
template <int C, int D>
std::uint64_t sip_hash(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  std::uint64_t v0 = 0x736f6d6570736575ULL ^ k0;
  std::uint64_t v1 = 0x646f72616e646f6dULL ^ k1;
  std::uint64_t v2 = 0x6c7967656e657261ULL ^ k0;
  std::uint64_t v3 = 0x7465646279746573ULL ^ k1;
  auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
  auto round = [&] {
    v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
    v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
    v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
    v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
  };
  auto compress = [&](std::uint64_t m) {
    v3 ^= m;
    for (int i = 0; i < C; ++i) {
      round();
    }
    v0 ^= m;
  };
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t at = 0; at < whole; at += 8) {
    std::uint64_t m = 0;
    for (int i = 0; i < 8; ++i) {
      m |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    }
    compress(m);
  }
  std::uint64_t last = std::uint64_t{bytes.size() & 0xff} << 56;
  for (std::size_t i = whole; i < bytes.size(); ++i) {
    last |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * (i - whole));
  }
  compress(last);
  v2 ^= 0xff;
  for (int i = 0; i < D; ++i) {
    round();
  }
  return v0 ^ v1 ^ v2 ^ v3;
}

inline void append_le(std::string& s, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) {
    s.push_back(static_cast<char>(v >> (8 * i)));
  }
}

// A run-list entry as the order sees it: its name, and whether writers pad it (a benchmark run
// as one).
struct OrderedName {
  std::string name;
  bool right_padded = false;
};

// The run order for `seed` of the entries `names` (in their unshuffled order).
inline std::vector<std::string> shuffled_entries(const std::vector<OrderedName>& names,
                                                 std::uint64_t seed) {
  std::string stream;
  append_le(stream, names.size());
  for (const OrderedName& n : names) {
    append_le(stream, 2);
    stream += n.name;
    stream.push_back('\xff');
    append_le(stream, n.right_padded ? 1 : 0);
  }
  const std::uint64_t digest = sip_hash<1, 3>(0, 0, stream);
  std::vector<std::string> order;
  order.reserve(names.size());
  for (const OrderedName& n : names) {
    order.push_back(n.name);
  }
  std::uint64_t state = seed;
  const std::size_t n = order.size();
  for (std::size_t i = 0; i < n; ++i) {
    std::string block;
    append_le(block, state);
    append_le(block, digest);
    state = sip_hash<1, 3>(0, 0, block);
    std::swap(order[i], order[i + state % (n - i)]);
  }
  return order;
}

// The same for plain checks, none of them padded.
inline std::vector<std::string> shuffled(const std::vector<std::string>& names,
                                         std::uint64_t seed) {
  std::vector<OrderedName> plain;
  plain.reserve(names.size());
  for (const std::string& name : names) {
    plain.push_back({name, false});
  }
  return shuffled_entries(plain, seed);
}

}  // namespace torvel::testing
