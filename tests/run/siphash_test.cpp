#include "runner/run/siphash.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace torvel {
namespace {

// The reference implementation's SipHash-2-4 outputs for the key 00 01 .. 0f and the messages
// 00 01 .. (n-1), n = 0, 1, 2, ..., as little-endian words. The shuffle's SipHash-1-3 is the same
// code with other round counts.
constexpr std::array<std::uint64_t, 16> kSip24Vectors = {
    0x726fdb47dd0e0e31, 0x74f839c593dc67fd, 0x0d6c8009d9a94f5a, 0x85676696d7fb7e2d,
    0xcf2794e0277187b7, 0x18765564cd99a68d, 0xcbc9466e58fee3ce, 0xab0200f58b01d137,
    0x93f5f5799a932462, 0x9e0082df0ba9e4b0, 0x7a5dbbc594ddb9f3, 0xf4b32f46226bada7,
    0x751e8fbc860ee5fb, 0x14ea5627c0843d90, 0xf723ca908e7af2ee, 0xa129ca6149be45e5,
};

constexpr std::uint64_t kKey0 = 0x0706050403020100;
constexpr std::uint64_t kKey1 = 0x0f0e0d0c0b0a0908;

std::vector<std::uint8_t> counting_message(std::size_t n) {
  std::vector<std::uint8_t> m(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<std::uint8_t>(i);
  return m;
}

TEST(SipHash, MatchesTheReferenceVectorsWhateverPiecesTheMessageComesIn) {
  for (std::size_t n = 0; n < kSip24Vectors.size(); ++n) {
    const std::vector<std::uint8_t> m = counting_message(n);

    SipHasher24 whole(kKey0, kKey1);
    whole.write(m);
    EXPECT_EQ(whole.finish(), kSip24Vectors[n]) << "length " << n;

    // A word written at an unaligned position crosses the boundary of the 8-byte blocks.
    SipHasher24 pieces(kKey0, kKey1);
    std::size_t i = 0;
    if (n >= 3) {
      pieces.write(std::span(m).first(3));
      i = 3;
    }
    if (n - i >= 8) {
      std::uint64_t word = 0;
      for (int k = 7; k >= 0; --k) word = (word << 8) | m[i + static_cast<std::size_t>(k)];
      pieces.write_u64(word);
      i += 8;
    }
    for (; i < n; ++i) pieces.write_u8(m[i]);
    EXPECT_EQ(pieces.finish(), kSip24Vectors[n]) << "pieces, length " << n;
  }
}

}  // namespace
}  // namespace torvel
