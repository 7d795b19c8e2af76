/*
 * Owns one anonymous memory file per object and reads and writes it at explicit positions, so that
 * only clear moves the offset shared with a writer.
 */
#include "tests/support/mem_file.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace torvel::testing {
namespace {

// A test whose destination is broken would report nonsense; it stops at once instead.
void require(bool ok, const char* what) {
  if (!ok) {
    std::perror(what);
    std::abort();
  }
}

}  // namespace

// Close-on-exec: an exec'd child keeps the file only through a duplicate made without that flag.
MemFile::MemFile() : fd_(memfd_create("test-output", MFD_CLOEXEC)) {
  require(fd_ >= 0, "memfd_create");
}

MemFile::~MemFile() {
  close(fd_);
}

void MemFile::put(std::string_view bytes) const {
  clear();
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = pwrite(fd_, bytes.data() + at, bytes.size() - at, static_cast<off_t>(at));
    // A short write just advances `at`; zero must fail, or the loop would never end.
    require(n > 0, "writing a memory file");
    at += static_cast<std::size_t>(n);
  }
}

void MemFile::clear() const {
  // Truncation leaves the offset alone: after 5 bytes, the next plain write would otherwise start
  // at 5, behind five zero bytes.
  require(ftruncate(fd_, 0) == 0 && lseek(fd_, 0, SEEK_SET) == 0, "emptying a memory file");
}

std::string MemFile::text() const {
  std::string out;
  std::array<char, 1 << 16> buf{};
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd_, buf.data(), buf.size(), at);
    require(n >= 0, "reading a memory file");
    if (n == 0) {
      return out;
    }
    out.append(buf.data(), static_cast<std::size_t>(n));
    at += n;
  }
}

}  // namespace torvel::testing
