// The library's hot primitives beside the least work that patches the same fields: a bounds
// check and a little-endian store or read-modify-write written inline.
//
// Each round patches a section's whole relocation table, or places a run of sections, as the
// image linker does; a failure ends the run. The table passes through an optimisation barrier
// every round, so that neither side can precompute it. Time per round / kFields is the cost of
// one operation; items_per_second counts operations.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "lib.hpp"

namespace {

using torvel_elf::align_image_offset;
using torvel_elf::apply_relocation;

constexpr std::size_t kFields = 16;
constexpr std::uint32_t kBase = 0x4C000;

struct Patch {
  std::size_t offset;
  std::uint64_t value;
};

struct Section {
  alignas(8) std::array<std::uint8_t, 8 * kFields> bytes{};
  torvel_elf::Image image() { return bytes; }
};

// One field per `stride` bytes, each with a value that `type` can express.
std::array<Patch, kFields> table(std::size_t stride, std::uint64_t first, std::uint64_t step) {
  std::array<Patch, kFields> patches{};
  for (std::size_t i = 0; i < kFields; ++i) {
    patches[i] = {i * stride, first + i * step};
  }
  return patches;
}

// Both sides keep their loop rolled: unrolling only the simpler baseline would measure the
// optimiser's choice of loop shape, not the cost of an operation.
#define KEEP_ROLLED _Pragma("GCC unroll 1")

bool fits(torvel_elf::Image image, std::size_t offset, std::size_t length) {
  return length <= image.size() && offset <= image.size() - length;
}

template <std::uint32_t kType>
void relocate_all(benchmark::State& state, const std::array<Patch, kFields>& start) {
  Section section;
  auto patches = start;
  for (auto _ : state) {
    benchmark::DoNotOptimize(patches.data());
    KEEP_ROLLED
    for (const Patch& p : patches) {
      if (!apply_relocation(section.image(), p.offset, kType, p.value, kBase)) {
        state.SkipWithError("relocation failed");
        return;
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFields));
}

// Type 8: a 19-bit field in 4-byte units, merged into an instruction word.
void relocation_word_field(benchmark::State& state) {
  relocate_all<8>(state, table(4, 0x50120, 0x40));
}

void baseline_word_field(benchmark::State& state) {
  Section section;
  auto patches = table(4, 0x50120, 0x40);
  for (auto _ : state) {
    benchmark::DoNotOptimize(patches.data());
    const auto image = section.image();
    KEEP_ROLLED
    for (const Patch& p : patches) {
      if (!fits(image, p.offset, 4)) {
        state.SkipWithError("outside");
        return;
      }
      std::uint32_t word;
      std::memcpy(&word, image.data() + p.offset, 4);
      word = (word & ~0x7FFFFu) | static_cast<std::uint32_t>(p.value >> 2);
      std::memcpy(image.data() + p.offset, &word, 4);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFields));
}

// Type 9: the run target, an image-relative word offset split over two bit ranges.
void relocation_run_target(benchmark::State& state) {
  relocate_all<9>(state, table(4, 0x50000, 0x40));
}

void baseline_run_target(benchmark::State& state) {
  Section section;
  auto patches = table(4, 0x50000, 0x40);
  for (auto _ : state) {
    benchmark::DoNotOptimize(patches.data());
    const auto image = section.image();
    KEEP_ROLLED
    for (const Patch& p : patches) {
      if (!fits(image, p.offset, 4)) {
        state.SkipWithError("outside");
        return;
      }
      const std::uint64_t w = (p.value - kBase) >> 2;
      std::uint32_t word;
      std::memcpy(&word, image.data() + p.offset, 4);
      word = (word & 0xFFF0F000u) | static_cast<std::uint32_t>(((w & 0xF000) << 4) | (w & 0xFFF));
      std::memcpy(image.data() + p.offset, &word, 4);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFields));
}

// Type 5: a plain 8-byte store.
void relocation_doubleword(benchmark::State& state) {
  relocate_all<5>(state, table(8, 0x0123456789ABCDEF, 0x1000));
}

void baseline_doubleword(benchmark::State& state) {
  Section section;
  auto patches = table(8, 0x0123456789ABCDEF, 0x1000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(patches.data());
    const auto image = section.image();
    KEEP_ROLLED
    for (const Patch& p : patches) {
      if (!fits(image, p.offset, 8)) {
        state.SkipWithError("outside");
        return;
      }
      std::memcpy(image.data() + p.offset, &p.value, 8);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFields));
}

// Places kFields sections one after another: each starts at the first offset after the previous
// one whose absolute address satisfies its alignment.
struct Placement {
  std::uint64_t size;
  std::uint64_t alignment;
};

std::array<Placement, kFields> layout() {
  std::array<Placement, kFields> sections{};
  for (std::size_t i = 0; i < kFields; ++i) {
    sections[i] = {0x35 + 7 * i, std::uint64_t{1} << (i % 6)};
  }
  return sections;
}

void align_offset(benchmark::State& state) {
  auto sections = layout();
  for (auto _ : state) {
    benchmark::DoNotOptimize(sections.data());
    std::uint64_t end = 0;
    KEEP_ROLLED
    for (const Placement& s : sections) {
      const auto start = align_image_offset(kBase + 0x14, end, s.alignment);
      if (!start) {
        state.SkipWithError("alignment failed");
        return;
      }
      end = *start + s.size;
    }
    benchmark::DoNotOptimize(end);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFields));
}

void baseline_align_offset(benchmark::State& state) {
  auto sections = layout();
  for (auto _ : state) {
    benchmark::DoNotOptimize(sections.data());
    std::uint64_t end = 0;
    KEEP_ROLLED
    for (const Placement& s : sections) {
      const std::uint64_t slack = s.alignment - 1;
      const std::uint64_t base = kBase + 0x14;
      end = ((base + end + slack) & ~slack) - base + s.size;
    }
    benchmark::DoNotOptimize(end);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFields));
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
