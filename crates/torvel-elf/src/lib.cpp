// The image-layout primitives and, at the end of the file, the library's self-checks.
#include "lib.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>

#include "runtime/assert.hpp"
#include "runtime/check.hpp"
#include "runtime/debug_str.hpp"

namespace torvel_elf {

std::string_view ElfError::message() const {
  if (const auto* text = std::get_if<3>(&payload_)) {
    return *text;
  }
  if (const auto* text = std::get_if<4>(&payload_)) {
    return *text;
  }
  return {};
}

namespace {

// The OS error a driver or linker hit, named by its number and the system's own wording.
void append_io_debug(std::string& out, const std::error_code& code) {
  const bool os =
      code.category() == std::system_category() || code.category() == std::generic_category();
  out += os ? std::string_view("os") : std::string_view(code.category().name());
  out += " error ";
  out += std::to_string(code.value());
  out += ": ";
  torvel::append_quoted(out, code.message());
}

}  // namespace

std::string ElfError::debug() const {
  static constexpr std::array<std::string_view, 5> kNames = {"Io", "Object", "Json", "Tool",
                                                             "Link"};
  std::string out(kNames[payload_.index()]);
  out += '(';
  switch (kind()) {
    case Kind::Io:
      append_io_debug(out, std::get<0>(payload_));
      break;
    case Kind::Object:
      torvel::append_quoted(out, std::get<1>(payload_).message);
      break;
    case Kind::Json:
      torvel::append_quoted(out, std::get<2>(payload_).message);
      break;
    case Kind::Tool:
    case Kind::Link:
      torvel::append_quoted(out, message());
      break;
  }
  out += ')';
  return out;
}

namespace {

// Failures are built out of line and return the whole result, so that the success path of
// every primitive stays a bounds check and a store, with the error path a tail call.
template <class T>
[[gnu::cold, gnu::noinline]] Result<T> fail(const char* text) {
  return std::unexpected(ElfError::link(text));
}

template <class T>
[[gnu::cold, gnu::noinline]] Result<T> outside_section() {
  return fail<T>("relocation outside section");
}

[[gnu::cold, gnu::noinline]] Result<void> unrepresentable(std::uint32_t relocation,
                                                          std::uint64_t value) {
  std::array<char, 16> hex{};
  char* end = std::to_chars(hex.data(), hex.data() + hex.size(), value, 16).ptr;
  std::string text = "unrepresentable relocation type ";
  text += std::to_string(relocation);
  text += " value 0x";
  text.append(hex.data(), end);
  return std::unexpected(ElfError::link(std::move(text)));
}

[[gnu::cold, gnu::noinline]] Result<void> unknown_relocation(std::uint32_t relocation) {
  return std::unexpected(
      ElfError::link("unknown Vardenix relocation " + std::to_string(relocation)));
}

// Whether the field [offset, offset + length) lies inside an image of `size` bytes; written so
// that no sum can wrap.
constexpr bool fits(std::size_t size, std::size_t offset, std::size_t length) {
  return length <= size && offset <= size - length;
}

// Fields are little-endian and the supported hosts are too, so a copy is the whole encoding.
static_assert(std::endian::native == std::endian::little);

template <class T>
T load(ConstImage image, std::size_t offset) {
  T v;
  std::memcpy(&v, image.data() + offset, sizeof v);
  return v;
}

template <class T>
void store(Image image, std::size_t offset, T v) {
  std::memcpy(image.data() + offset, &v, sizeof v);
}

template <class T>
[[gnu::always_inline]] inline Result<void> write_le(Image image, std::size_t offset, T v) {
  if (!fits(image.size(), offset, sizeof v)) {
    return outside_section<void>();
  }
  store(image, offset, v);
  return {};
}

// Replaces the bits of `mask` in the word at offset, keeping the others.
[[gnu::always_inline]] inline Result<void> merge_word(Image image, std::size_t offset,
                                                      std::uint32_t mask, std::uint32_t bits) {
  if (!fits(image.size(), offset, 4)) {
    return outside_section<void>();
  }
  const auto current = load<std::uint32_t>(image, offset);
  store(image, offset, (current & ~mask) | bits);
  return {};
}

// Types 2, 6, 14, 15 and 16: a 16-bit quantity in units of 2^shift bytes.
[[gnu::always_inline]] inline Result<void> halfword(Image image, std::size_t offset,
                                                    std::uint32_t relocation, std::uint64_t value,
                                                    unsigned shift) {
  const std::uint64_t unit_mask = (std::uint64_t{1} << shift) - 1;
  if ((value & unit_mask) != 0) {
    return unrepresentable(relocation, value);
  }
  value >>= shift;
  if (value > 0xFFFF) {
    return unrepresentable(relocation, value);
  }
  return write_le(image, offset, static_cast<std::uint16_t>(value));
}

// Types 3, 7, 8 and 17: the low `bits` bits of an instruction word, optionally in 4-byte units.
[[gnu::always_inline]] inline Result<void> word_field(Image image, std::size_t offset,
                                                      std::uint32_t relocation, std::uint64_t value,
                                                      unsigned bits, bool scaled) {
  if (scaled) {
    if ((value & 3) != 0) {
      return unrepresentable(relocation, value);
    }
    value >>= 2;
  }
  if (value >= (std::uint64_t{1} << bits)) {
    return unrepresentable(relocation, value);
  }
  const std::uint32_t mask = (std::uint32_t{1} << bits) - 1;
  return merge_word(image, offset, mask, static_cast<std::uint32_t>(value));
}

// Type 9: a 16-bit word offset from the image base, split over word bits 0-11 and 16-19.
[[gnu::always_inline]] inline Result<void> run_target(Image image, std::size_t offset,
                                                      std::uint64_t value,
                                                      std::uint32_t image_base) {
  if ((value & 3) != 0 || value < image_base) {
    return unrepresentable(9, value);
  }
  const std::uint64_t w = (value - image_base) >> 2;
  if (w > 0xFFFF) {
    return unrepresentable(9, w);
  }
  const auto encoded = static_cast<std::uint32_t>(((w & 0xF000) << 4) | (w & 0x0FFF));
  return merge_word(image, offset, 0x000F0FFF, encoded);
}

// Why value cannot be aligned, or nullptr when it can. Kept apart from the result so that each
// caller builds its result once, from plain numbers.
constexpr const char* align_problem(std::uint64_t value, std::uint64_t alignment) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
    return "non-power-of-two section alignment";
  }
  if (value > std::numeric_limits<std::uint64_t>::max() - (alignment - 1)) {
    return "alignment overflow";
  }
  return nullptr;
}

constexpr std::uint64_t round_up(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

}  // namespace

Result<std::uint32_t> read_u32(ConstImage image, std::size_t offset) {
  if (!fits(image.size(), offset, 4)) {
    return outside_section<std::uint32_t>();
  }
  return load<std::uint32_t>(image, offset);
}

Result<void> write(Image image, std::size_t offset, ConstImage bytes) {
  if (!fits(image.size(), offset, bytes.size())) {
    return outside_section<void>();
  }
  if (!bytes.empty()) {
    std::memcpy(image.data() + offset, bytes.data(), bytes.size());
  }
  return {};
}

Result<void> apply_relocation(Image image, std::size_t offset, std::uint32_t relocation,
                              std::uint64_t value, std::uint32_t image_base) {
  switch (relocation) {
    case 0:
      return {};
    case 1:
      // An offset outside the image is reported as the value error, like a value too large.
      if (value > 0xFF || offset >= image.size()) {
        return unrepresentable(relocation, value);
      }
      image[offset] = static_cast<std::uint8_t>(value);
      return {};
    case 2:
      return halfword(image, offset, relocation, value, 0);
    case 3:
      return word_field(image, offset, relocation, value, 20, false);
    case 4:
      if (value > 0xFFFFFFFF) {
        return unrepresentable(relocation, value);
      }
      return write_le(image, offset, static_cast<std::uint32_t>(value));
    case 5:
      return write_le(image, offset, value);
    case 6:
      // The base is tested on the value as passed; the unit test applies to the difference.
      if (value < image_base) {
        return unrepresentable(relocation, value);
      }
      return halfword(image, offset, relocation, value - image_base, 2);
    case 7:
      return word_field(image, offset, relocation, value, 18, true);
    case 8:
      return word_field(image, offset, relocation, value, 19, true);
    case 9:
      return run_target(image, offset, value, image_base);
    case 14:
      return halfword(image, offset, relocation, value, 3);
    case 15:
      return halfword(image, offset, relocation, value, 4);
    case 16:
      return halfword(image, offset, relocation, value, 5);
    case 17:
      return word_field(image, offset, relocation, value, 21, false);
    default:
      return unknown_relocation(relocation);
  }
}

Result<std::uint64_t> align(std::uint64_t value, std::uint64_t alignment) {
  if (const char* problem = align_problem(value, alignment)) {
    return fail<std::uint64_t>(problem);
  }
  return round_up(value, alignment);
}

// Alignment holds for the address the section is loaded at, so it is computed there and turned
// back into an offset.
Result<std::uint64_t> align_image_offset(std::uint32_t base, std::uint64_t offset,
                                         std::uint64_t alignment) {
  if (offset > std::numeric_limits<std::uint64_t>::max() - base) {
    return fail<std::uint64_t>("image address overflow");
  }
  const std::uint64_t address = base + offset;
  if (const char* problem = align_problem(address, alignment)) {
    return fail<std::uint64_t>(problem);
  }
  return round_up(address, alignment) - base;  // rounding up never goes below the base
}

namespace tests {

using torvel::assert_eq;
using torvel::unwrap;

namespace {
// Each placement gets a fresh image of its own, so the checks share nothing.
std::array<std::uint8_t, 4> word_image(std::uint32_t word) {
  std::array<std::uint8_t, 4> image{};
  std::memcpy(image.data(), &word, sizeof word);
  return image;
}
}  // namespace

void applies_vardenix_fields() {
  auto image = word_image(0xFFF00000);
  unwrap(apply_relocation(image, 0, 3, 0xABCDE, 0x4C000));
  assert_eq(unwrap(read_u32(image, 0)), 0xFFFABCDEu);

  image = word_image(0xFFF80000);
  unwrap(apply_relocation(image, 0, 8, 0x50120, 0x4C000));
  assert_eq(unwrap(read_u32(image, 0)) & 0x7FFFFu, 0x14048u);
}

void run_relocation_is_image_relative() {
  auto image = word_image(0xFFF0F000);
  unwrap(apply_relocation(image, 0, 9, 0x50000, 0x4C000));
  assert_eq(unwrap(read_u32(image, 0)) & 0xF0FFFu, 0x10000u);
}

void section_alignment_uses_absolute_image_address() {
  const std::uint64_t offset = unwrap(align_image_offset(0x4C014, 0xC8, 16));
  assert_eq(offset, std::uint64_t{0xCC});
  assert_eq(0x4C014 + offset, std::uint64_t{0x4C0E0});
  assert_eq(unwrap(align_image_offset(0x4C014, 0xCC, 16)), std::uint64_t{0xCC});
}

}  // namespace tests

namespace {

// Positions of the check functions' names above, kept true by the library's tests.
constexpr std::string_view kSource = "crates/torvel-elf/src/lib.cpp";

constexpr torvel::CheckDescriptor kSelfChecks[] = {
    torvel::check("tests::applies_vardenix_fields", tests::applies_vardenix_fields)
        .at(kSource, 302, 6, 29),
    torvel::check("tests::run_relocation_is_image_relative",
                  tests::run_relocation_is_image_relative)
        .at(kSource, 312, 6, 38),
    torvel::check("tests::section_alignment_uses_absolute_image_address",
                  tests::section_alignment_uses_absolute_image_address)
        .at(kSource, 318, 6, 51),
};

}  // namespace

std::span<const torvel::CheckDescriptor> self_checks() {
  return kSelfChecks;
}

}  // namespace torvel_elf
