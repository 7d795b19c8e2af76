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
#include <type_traits>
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
// A tool the driver runs failed, and a link step found the inputs unusable: two kinds that carry
// the same payload, so each is its own type and neither can be taken for the other.
struct ToolError {
  std::string message;
  friend bool operator==(const ToolError&, const ToolError&) = default;
};
struct LinkError {
  std::string message;
  friend bool operator==(const LinkError&, const LinkError&) = default;
};

class ElfError {
 public:
  // Tags count from 0 in this order, the order of the payload's alternatives.
  enum class Kind : std::uint8_t { Io, Object, Json, Tool, Link };

  static ElfError io(std::error_code code) { return ElfError(Payload(code)); }
  static ElfError object(ObjectError e) { return ElfError(Payload(std::move(e))); }
  static ElfError json(JsonError e) { return ElfError(Payload(std::move(e))); }
  static ElfError tool(std::string message) {
    return ElfError(Payload(ToolError{std::move(message)}));
  }
  static ElfError link(std::string message) {
    return ElfError(Payload(LinkError{std::move(message)}));
  }

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(payload_.index()); }
  // The text of a Tool or Link error; empty for the other kinds.
  [[nodiscard]] std::string_view message() const;
  // Variant name, "(", the payload's debug rendering, ")": Link("relocation outside section").
  [[nodiscard]] std::string debug() const;

  friend bool operator==(const ElfError&, const ElfError&) = default;

 private:
  using Payload = std::variant<std::error_code, ObjectError, JsonError, ToolError, LinkError>;
  template <Kind K, class T>
  static constexpr bool kTagged =
      std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(K), Payload>, T>;
  static_assert(kTagged<Kind::Io, std::error_code> && kTagged<Kind::Object, ObjectError> &&
                    kTagged<Kind::Json, JsonError> && kTagged<Kind::Tool, ToolError> &&
                    kTagged<Kind::Link, LinkError>,
                "Kind names the payload's alternatives in their order");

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
