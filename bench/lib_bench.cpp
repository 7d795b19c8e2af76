// The library's hot primitives beside the least work that patches the same field: a bounds check
// and a little-endian store or read-modify-write written inline. Each pair should stay close.
//
// Every loop uses its result as the image linker does: a failure ends the work, a success goes
// on. Inputs pass through an optimisation barrier each round so that nothing is precomputed.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "lib.hpp"

namespace {

using torvel_elf::align_image_offset;
using torvel_elf::apply_relocation;

struct Section {
  alignas(8) std::array<std::uint8_t, 64> bytes{};
  torvel_elf::Image image() { return bytes; }
};

bool word_fits(torvel_elf::Image image, std::size_t offset, std::size_t length) {
  return length <= image.size() && offset <= image.size() - length;
}

// Type 8: a 19-bit field in 4-byte units, merged into an instruction word.
void relocation_word_field(benchmark::State& state) {
  Section section;
  std::size_t offset = 16;
  std::uint64_t value = 0x50120;
  for (auto _ : state) {
    benchmark::DoNotOptimize(offset);
    benchmark::DoNotOptimize(value);
    if (!apply_relocation(section.image(), offset, 8, value, 0x4C000)) {
      state.SkipWithError("relocation failed");
      break;
    }
    benchmark::ClobberMemory();
  }
}

void baseline_word_field(benchmark::State& state) {
  Section section;
  std::size_t offset = 16;
  std::uint64_t value = 0x50120;
  for (auto _ : state) {
    benchmark::DoNotOptimize(offset);
    benchmark::DoNotOptimize(value);
    const auto image = section.image();
    if (!word_fits(image, offset, 4)) {
      state.SkipWithError("outside");
      break;
    }
    std::uint32_t word;
    std::memcpy(&word, image.data() + offset, 4);
    word = (word & ~0x7FFFFu) | static_cast<std::uint32_t>(value >> 2);
    std::memcpy(image.data() + offset, &word, 4);
    benchmark::ClobberMemory();
  }
}

// Type 9: the run target, split over two bit ranges of the word.
void relocation_run_target(benchmark::State& state) {
  Section section;
  std::size_t offset = 16;
  std::uint64_t value = 0x50000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(offset);
    benchmark::DoNotOptimize(value);
    if (!apply_relocation(section.image(), offset, 9, value, 0x4C000)) {
      state.SkipWithError("relocation failed");
      break;
    }
    benchmark::ClobberMemory();
  }
}

void baseline_run_target(benchmark::State& state) {
  Section section;
  std::size_t offset = 16;
  std::uint64_t value = 0x50000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(offset);
    benchmark::DoNotOptimize(value);
    const auto image = section.image();
    if (!word_fits(image, offset, 4)) {
      state.SkipWithError("outside");
      break;
    }
    const std::uint64_t w = (value - 0x4C000) >> 2;
    std::uint32_t word;
    std::memcpy(&word, image.data() + offset, 4);
    word = (word & 0xFFF0F000u) | static_cast<std::uint32_t>(((w & 0xF000) << 4) | (w & 0xFFF));
    std::memcpy(image.data() + offset, &word, 4);
    benchmark::ClobberMemory();
  }
}

// Type 5: a plain 8-byte store.
void relocation_doubleword(benchmark::State& state) {
  Section section;
  std::size_t offset = 16;
  std::uint64_t value = 0x0123456789ABCDEF;
  for (auto _ : state) {
    benchmark::DoNotOptimize(offset);
    benchmark::DoNotOptimize(value);
    if (!apply_relocation(section.image(), offset, 5, value, 0)) {
      state.SkipWithError("relocation failed");
      break;
    }
    benchmark::ClobberMemory();
  }
}

void baseline_doubleword(benchmark::State& state) {
  Section section;
  std::size_t offset = 16;
  std::uint64_t value = 0x0123456789ABCDEF;
  for (auto _ : state) {
    benchmark::DoNotOptimize(offset);
    benchmark::DoNotOptimize(value);
    const auto image = section.image();
    if (!word_fits(image, offset, 8)) {
      state.SkipWithError("outside");
      break;
    }
    std::memcpy(image.data() + offset, &value, 8);
    benchmark::ClobberMemory();
  }
}

void align_offset(benchmark::State& state) {
  std::uint32_t base = 0x4C014;
  std::uint64_t offset = 0xC8;
  std::uint64_t alignment = 16;
  for (auto _ : state) {
    benchmark::DoNotOptimize(base);
    benchmark::DoNotOptimize(offset);
    benchmark::DoNotOptimize(alignment);
    const auto aligned = align_image_offset(base, offset, alignment);
    if (!aligned) {
      state.SkipWithError("alignment failed");
      break;
    }
    std::uint64_t start = *aligned;
    benchmark::DoNotOptimize(start);
  }
}

void baseline_align_offset(benchmark::State& state) {
  std::uint32_t base = 0x4C014;
  std::uint64_t offset = 0xC8;
  std::uint64_t alignment = 16;
  for (auto _ : state) {
    benchmark::DoNotOptimize(base);
    benchmark::DoNotOptimize(offset);
    benchmark::DoNotOptimize(alignment);
    const std::uint64_t slack = alignment - 1;
    std::uint64_t start = ((base + offset + slack) & ~slack) - base;
    benchmark::DoNotOptimize(start);
  }
}

BENCHMARK(relocation_word_field);
BENCHMARK(baseline_word_field);
BENCHMARK(relocation_run_target);
BENCHMARK(baseline_run_target);
BENCHMARK(relocation_doubleword);
BENCHMARK(baseline_doubleword);
BENCHMARK(align_offset);
BENCHMARK(baseline_align_offset);

}  // namespace

BENCHMARK_MAIN();
