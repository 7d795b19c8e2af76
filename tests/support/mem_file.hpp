// An anonymous file in memory, the destination the tests give every writer and child process:
// writes never block, whatever their size and whether anyone reads, and everything written can
// be read back.
#pragma once

#include <string>
#include <string_view>

namespace torvel::testing {

class MemFile {
 public:
  MemFile();
  ~MemFile();
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;

  [[nodiscard]] int fd() const { return fd_; }
  // Replaces the contents with `bytes`, leaving the offset at the start for a reader.
  void put(std::string_view bytes) const;
  // Empties the file and rewinds it, for the next writer.
  void clear() const;
  [[nodiscard]] std::string text() const;

 private:
  int fd_;
};

}  // namespace torvel::testing
