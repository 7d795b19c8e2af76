// Image-layout primitives of the Vardenix toolchain: the shared error type, bounds-checked
// little-endian image access, the relocation engine and alignment on absolute image addresses.
// Nothing here throws and nothing keeps state; every fallible call returns std::expected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <system_error>
#include <variant>

namespace torvel_elf {

// Errors of the object-file and JSON readers of the image linker; a message is all they carry.
struct ObjectError {
  std::string message;
  friend bool operator==(const ObjectError&, const ObjectError&) = default;
};
struct JsonError {
  std::string message;
  friend bool operator==(const JsonError&, const JsonError&) = default;
};

class ElfError {
 public:
  // Tags count from 0 in this order.
  enum class Kind : std::uint8_t { Io, Object, Json, Tool, Link };

  static ElfError io(std::error_code code) {
    return ElfError(Payload(std::in_place_index<0>, code));
  }
  static ElfError object(ObjectError e) {
    return ElfError(Payload(std::in_place_index<1>, std::move(e)));
  }
  static ElfError json(JsonError e) {
    return ElfError(Payload(std::in_place_index<2>, std::move(e)));
  }
  static ElfError tool(std::string message) {
    return ElfError(Payload(std::in_place_index<3>, std::move(message)));
  }
  static ElfError link(std::string message) {
    return ElfError(Payload(std::in_place_index<4>, std::move(message)));
  }

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(payload_.index()); }
  // The text of a Tool or Link error; empty for the other kinds.
  [[nodiscard]] std::string_view message() const;
  // Variant name, "(", the payload's debug rendering, ")": Link("relocation outside section").
  [[nodiscard]] std::string debug() const;

  friend bool operator==(const ElfError&, const ElfError&) = default;

 private:
  using Payload = std::variant<std::error_code, ObjectError, JsonError, std::string, std::string>;
  explicit ElfError(Payload p) : payload_(std::move(p)) {}
  Payload payload_;
};

template <class T>
using Result = std::expected<T, ElfError>;

// An image is a section's or a whole image's bytes, addressed from its first byte.
using Image = std::span<std::uint8_t>;
using ConstImage = std::span<const std::uint8_t>;

[[nodiscard]] Result<std::uint32_t> read_u32(ConstImage image, std::size_t offset);
[[nodiscard]] Result<void> write(Image image, std::size_t offset, ConstImage bytes);
[[nodiscard]] Result<void> apply_relocation(Image image, std::size_t offset,
                                            std::uint32_t relocation, std::uint64_t value,
                                            std::uint32_t image_base);
[[nodiscard]] Result<std::uint64_t> align(std::uint64_t value, std::uint64_t alignment);
[[nodiscard]] Result<std::uint64_t> align_image_offset(std::uint32_t base, std::uint64_t offset,
                                                       std::uint64_t alignment);

}  // namespace torvel_elf
