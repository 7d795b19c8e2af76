// A text in twelve bytes: a pointer and a 32-bit length, aligned to four. A registration record
// holds four texts, and a long table is most of a run's memory, so its texts do not spend eight
// bytes on a length or four on padding (no registered text comes near 4 GiB). Reads as a
// std::string_view wherever one is taken.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace torvel {

class [[gnu::packed, gnu::aligned(4)]] CompactText {
 public:
  constexpr CompactText() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): stands where a std::string_view stood
  constexpr CompactText(std::string_view text)
      : data_(text.data()), size_(static_cast<std::uint32_t>(text.size())) {}
  // Whatever a std::string_view is made from, such as a std::string, as before.
  template <class Text>
  requires(std::convertible_to<const Text&, std::string_view> &&
           !std::same_as<Text, std::string_view>)
      // NOLINTNEXTLINE(google-explicit-constructor)
      constexpr CompactText(const Text& text)
      : CompactText(std::string_view(text)) {}

  // NOLINTNEXTLINE(google-explicit-constructor): reads as the text it holds
  constexpr operator std::string_view() const {
    return view();
  }
  [[nodiscard]] constexpr std::string_view view() const {
    return {data_, size_};
  }
  [[nodiscard]] constexpr const char* data() const {
    return data_;
  }
  [[nodiscard]] constexpr std::size_t size() const {
    return size_;
  }
  [[nodiscard]] constexpr bool empty() const {
    return size_ == 0;
  }
  [[nodiscard]] constexpr std::string_view substr(std::size_t pos,
                                                  std::size_t n = std::string_view::npos) const {
    return view().substr(pos, n);
  }
  [[nodiscard]] constexpr std::size_t find(std::string_view part, std::size_t pos = 0) const {
    return view().find(part, pos);
  }
  [[nodiscard]] constexpr std::size_t find(char c, std::size_t pos = 0) const {
    return view().find(c, pos);
  }

  friend constexpr bool operator==(CompactText a, std::string_view b) {
    return a.view() == b;
  }
  // Streams it as the text, without pulling <ostream> into every registration.
  template <class Stream>
  requires std::derived_from<Stream, std::ios_base>
  friend Stream& operator<<(Stream& out, CompactText text) {
    out << text.view();
    return out;
  }

 private:
  const char* data_ = nullptr;
  std::uint32_t size_ = 0;
};

static_assert(sizeof(CompactText) == 12 && alignof(CompactText) == 4);

}  // namespace torvel
