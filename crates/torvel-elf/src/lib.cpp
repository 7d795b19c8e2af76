// The image-layout primitives and, at the end of the file, the library's self-checks.
#include "lib.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>

#include "base/debug_str.hpp"
#include "base/os_error.hpp"
#ifdef TORVEL_SELF_CHECKS
#include "self_checks.hpp"
#endif

namespace torvel_elf {

std::string_view ElfError::message() const {
  if (const auto* tool = std::get_if<ToolError>(&payload_)) {
    return tool->message;
  }
  if (const auto* link = std::get_if<LinkError>(&payload_)) {
    return link->message;
  }
  return {};
}

namespace {

// The OS error a driver or linker hit, named by its number and the system's own wording. The
// name is the one every message of the toolchain gives an error code; the wording is quoted like
// every other payload text of this debug form (the runner's own "error: " lines put it in
// parentheses instead, as they are no debug form).
void append_io_debug(std::string& out, const std::error_code& code) {
  torvel::append_error_name(out, code);
  out += ": ";
  torvel::append_quoted(out, code.message());
}

}  // namespace

std::string ElfError::debug() const {
  static constexpr std::array<std::string_view, 5> kNames = {"Io", "Object", "Json", "Tool",
                                                             "Link"};
  std::string out(kNames[static_cast<std::size_t>(kind())]);
  out += '(';
  switch (kind()) {
    case Kind::Io:
      append_io_debug(out, std::get<std::error_code>(payload_));
      break;
    case Kind::Object:
      torvel::append_quoted(out, std::get<ObjectError>(payload_).message);
      break;
    case Kind::Json:
      torvel::append_quoted(out, std::get<JsonError>(payload_).message);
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
Result<void> write_le(Image image, std::size_t offset, T v) {
  if (!fits(image.size(), offset, sizeof v)) {
    return outside_section<void>();
  }
  store(image, offset, v);
  return {};
}

// Replaces the bits of `mask` in the word at offset, keeping the others.
Result<void> merge_word(Image image, std::size_t offset, std::uint32_t mask, std::uint32_t bits) {
  if (!fits(image.size(), offset, 4)) {
    return outside_section<void>();
  }
  const auto current = load<std::uint32_t>(image, offset);
  store(image, offset, (current & ~mask) | bits);
  return {};
}

// Types 2, 6, 14, 15 and 16: a 16-bit quantity in units of 2^shift bytes.
Result<void> halfword(Image image, std::size_t offset, std::uint32_t relocation,
                      std::uint64_t value, unsigned shift) {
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
Result<void> word_field(Image image, std::size_t offset, std::uint32_t relocation,
                        std::uint64_t value, unsigned bits, bool scaled) {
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
Result<void> run_target(Image image, std::size_t offset, std::uint64_t value,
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

namespace {

// The rules step by step, in the order that decides which failure a call reports. Calls whose
// checks all pass take the fast paths in apply_relocation instead; the result is the same.
[[gnu::cold, gnu::noinline]] Result<void> apply_checked(Image image, std::size_t offset,
                                                        std::uint32_t relocation,
                                                        std::uint64_t value,
                                                        std::uint32_t image_base) {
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

// The fast paths: one combined test that every check of the group passes, then the store. Any
// doubt goes to apply_checked, which reports the first failing step.

// Halfword types: value in units of 2^kShift that fit 16 bits.
template <unsigned kShift>
[[gnu::always_inline]] inline bool put_halfword(Image image, std::size_t offset,
                                                std::uint64_t value) {
  constexpr std::uint64_t kAllowed = std::uint64_t{0xFFFF} << kShift;
  if (((value & ~kAllowed) != 0) | !fits(image.size(), offset, 2)) {
    return false;
  }
  store(image, offset, static_cast<std::uint16_t>(value >> kShift));
  return true;
}

// Word-field types: the low kBits bits of the word, the value in units of 4 when kScaled.
template <unsigned kBits, bool kScaled>
[[gnu::always_inline]] inline bool put_word_field(Image image, std::size_t offset,
                                                  std::uint64_t value) {
  constexpr std::uint32_t kMask = (std::uint32_t{1} << kBits) - 1;
  constexpr std::uint64_t kAllowed = kScaled ? std::uint64_t{kMask} << 2 : kMask;
  if (((value & ~kAllowed) != 0) | !fits(image.size(), offset, 4)) {
    return false;
  }
  const auto field = static_cast<std::uint32_t>(kScaled ? value >> 2 : value);
  store(image, offset, (load<std::uint32_t>(image, offset) & ~kMask) | field);
  return true;
}

[[gnu::always_inline]] inline bool put_run_target(Image image, std::size_t offset,
                                                  std::uint64_t value, std::uint32_t image_base) {
  // A value below the base wraps around to a difference far above the limit.
  const std::uint64_t difference = value - image_base;
  if ((((value & 3) | (difference >> 18)) != 0) | !fits(image.size(), offset, 4)) {
    return false;
  }
  const std::uint64_t w = difference >> 2;
  const auto encoded = static_cast<std::uint32_t>(((w & 0xF000) << 4) | (w & 0x0FFF));
  store(image, offset, (load<std::uint32_t>(image, offset) & 0xFFF0F000u) | encoded);
  return true;
}

// Types 1, 4 and 5: the whole value in sizeof(T) bytes. The shift is split in two so that it
// stays defined for 8 bytes.
template <class T>
[[gnu::always_inline]] inline bool put(Image image, std::size_t offset, std::uint64_t value) {
  if (((value >> (8 * sizeof(T) - 1) >> 1) != 0) | !fits(image.size(), offset, sizeof(T))) {
    return false;
  }
  store(image, offset, static_cast<T>(value));
  return true;
}

}  // namespace

Result<void> apply_relocation(Image image, std::size_t offset, std::uint32_t relocation,
                              std::uint64_t value, std::uint32_t image_base) {
  bool done = false;
  switch (relocation) {
    case 0:
      return {};
    case 1:
      done = put<std::uint8_t>(image, offset, value);
      break;
    case 2:
      done = put_halfword<0>(image, offset, value);
      break;
    case 3:
      done = put_word_field<20, false>(image, offset, value);
      break;
    case 4:
      done = put<std::uint32_t>(image, offset, value);
      break;
    case 5:
      done = put<std::uint64_t>(image, offset, value);
      break;
    case 6:
      // A value below the base wraps around to a difference far outside the field.
      done = put_halfword<2>(image, offset, value - image_base);
      break;
    case 7:
      done = put_word_field<18, true>(image, offset, value);
      break;
    case 8:
      done = put_word_field<19, true>(image, offset, value);
      break;
    case 9:
      done = put_run_target(image, offset, value, image_base);
      break;
    case 14:
      done = put_halfword<3>(image, offset, value);
      break;
    case 15:
      done = put_halfword<4>(image, offset, value);
      break;
    case 16:
      done = put_halfword<5>(image, offset, value);
      break;
    case 17:
      done = put_word_field<21, false>(image, offset, value);
      break;
    default:
      break;
  }
  if (done) {
    return {};
  }
  return apply_checked(image, offset, relocation, value, image_base);
}

namespace {

[[gnu::cold, gnu::noinline]] Result<std::uint64_t> align_checked(std::uint64_t value,
                                                                 std::uint64_t alignment) {
  if (const char* problem = align_problem(value, alignment)) {
    return fail<std::uint64_t>(problem);
  }
  return round_up(value, alignment);
}

[[gnu::cold, gnu::noinline]] Result<std::uint64_t> align_image_offset_checked(
    std::uint32_t base, std::uint64_t offset, std::uint64_t alignment) {
  if (offset > std::numeric_limits<std::uint64_t>::max() - base) {
    return fail<std::uint64_t>("image address overflow");
  }
  const std::uint64_t address = base + offset;
  if (const char* problem = align_problem(address, alignment)) {
    return fail<std::uint64_t>(problem);
  }
  return round_up(address, alignment) - base;  // rounding up never goes below the base
}

// Exactly one bit set, given slack = alignment - 1; false for zero.
constexpr bool power_of_two(std::uint64_t alignment, std::uint64_t slack) {
  return (alignment ^ slack) > slack;
}

}  // namespace

// The fast paths of both alignments test everything at once: a power of two, and no overflow
// anywhere in the rounded-up sum. For a power of two the slack is below 2^63, so adding the
// 32-bit base to it cannot wrap; for any other alignment the test fails anyway. Failures go to
// the step-by-step versions above, which report the first failing step.

Result<std::uint64_t> align(std::uint64_t value, std::uint64_t alignment) {
  const std::uint64_t slack = alignment - 1;
  const std::uint64_t top = value + slack;
  if ((top >= value) & power_of_two(alignment, slack)) {
    return top & ~slack;
  }
  return align_checked(value, alignment);
}

// Alignment holds for the address the section is loaded at, so it is computed there and turned
// back into an offset.
Result<std::uint64_t> align_image_offset(std::uint32_t base, std::uint64_t offset,
                                         std::uint64_t alignment) {
  const std::uint64_t slack = alignment - 1;
  const std::uint64_t top = offset + (base + slack);
  if ((top >= offset) & power_of_two(alignment, slack)) {
    return (top & ~slack) - base;
  }
  return align_image_offset_checked(base, offset, alignment);
}

#ifdef TORVEL_SELF_CHECKS  // the self-checks: in the self-check executable's build only
namespace tests {
using torvel::assert_eq, torvel::unwrap;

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

#include "lib.positions.inc"

constexpr auto kSelfChecks = torvel::check_table(
    kCheckPositions,  // written by the build from this file
    torvel::check("tests::applies_vardenix_fields", tests::applies_vardenix_fields),
    torvel::check("tests::run_relocation_is_image_relative",
                  tests::run_relocation_is_image_relative),
    torvel::check("tests::section_alignment_uses_absolute_image_address",
                  tests::section_alignment_uses_absolute_image_address));

}  // namespace

std::span<const torvel::CheckDescriptor> self_checks() {
  return kSelfChecks;
}
#endif  // TORVEL_SELF_CHECKS

}  // namespace torvel_elf
