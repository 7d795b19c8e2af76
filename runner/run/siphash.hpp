// SipHash over a byte stream fed in pieces, with the round counts as parameters: the shuffle
// uses SipHash-1-3, and SipHash-2-4 lets the same code be held against the published vectors.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace torvel {

template <int CompressionRounds, int FinalRounds>
class SipHasher {
 public:
  constexpr explicit SipHasher(std::uint64_t k0 = 0, std::uint64_t k1 = 0)
      : v0_(k0 ^ 0x736f6d6570736575ULL),
        v1_(k1 ^ 0x646f72616e646f6dULL),
        v2_(k0 ^ 0x6c7967656e657261ULL),
        v3_(k1 ^ 0x7465646279746573ULL) {}

  constexpr void write_u8(std::uint8_t byte) {
    tail_ |= std::uint64_t{byte} << (8 * (length_ % 8));
    if (++length_ % 8 == 0) {
      compress(tail_);
      tail_ = 0;
    }
  }
  constexpr void write(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) write_u8(b);
  }
  constexpr void write(std::string_view bytes) {
    for (char c : bytes) write_u8(static_cast<std::uint8_t>(c));
  }
  // Little-endian, whatever the machine's order.
  constexpr void write_u64(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) write_u8(static_cast<std::uint8_t>(value >> (8 * i)));
  }

  [[nodiscard]] constexpr std::uint64_t finish() const {
    SipHasher s = *this;
    const std::uint64_t last = s.tail_ | (std::uint64_t{s.length_ & 0xff} << 56);
    s.compress(last);
    s.v2_ ^= 0xff;
    for (int i = 0; i < FinalRounds; ++i) s.round();
    return s.v0_ ^ s.v1_ ^ s.v2_ ^ s.v3_;
  }

 private:
  constexpr void compress(std::uint64_t m) {
    v3_ ^= m;
    for (int i = 0; i < CompressionRounds; ++i) round();
    v0_ ^= m;
  }
  constexpr void round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = std::rotl(v2_, 32);
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;    // bytes of the unfinished 8-byte word, little-endian
  std::uint64_t length_ = 0;  // bytes written so far
};

using SipHasher13 = SipHasher<1, 3>;
using SipHasher24 = SipHasher<2, 4>;

}  // namespace torvel
