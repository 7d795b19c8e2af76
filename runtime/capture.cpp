#include "runtime/capture.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <streambuf>

#include "base/fd_write.hpp"
#include "base/utf8.hpp"
#include "runtime/stream_state.hpp"

namespace torvel {
namespace {

// A plain pointer to a handle that its owner keeps (a scope, or the thread's own slot in
// set_thread_capture): no cleanup at thread exit, and reading it costs no per-thread set-up.
thread_local const CaptureHandle* t_capture = nullptr;

const CaptureHandle kNoCapture;

CaptureBuffer* current_buffer() {
  return t_capture != nullptr ? t_capture->get() : nullptr;
}

bool emit(int fd, std::string_view bytes) {
  if (CaptureBuffer* capture = current_buffer()) {
    capture->append(bytes);
    return true;
  }
  return write_all(fd, bytes).has_value();
}

// The stream buffer behind std::cout, std::cerr and std::clog. It keeps no put area: one object
// serves every thread, so any buffering here would mix threads' bytes, and writing through at once
// keeps the order of check output and the runner's own writes to the same descriptor.
class CaptureStreambuf final : public std::streambuf {
 public:
  explicit CaptureStreambuf(int fd) : fd_(fd) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n <= 0) {
      return 0;
    }
    return emit(fd_, {s, static_cast<std::size_t>(n)}) ? n : 0;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      return traits_type::not_eof(c);
    }
    const char byte = traits_type::to_char_type(c);
    return emit(fd_, {&byte, 1}) ? c : traits_type::eof();
  }

 private:
  int fd_;
};

// The same for the wide streams, whose text goes out as UTF-8.
class WideCaptureStreambuf final : public std::wstreambuf {
 public:
  explicit WideCaptureStreambuf(int fd) : fd_(fd) {}

 protected:
  // Encoded in pieces on the stack: a wide write allocates nothing, so it cannot run out of
  // memory before the capture has counted what it lost.
  std::streamsize xsputn(const wchar_t* s, std::streamsize n) override {
    char piece[256];
    std::size_t used = 0;
    for (std::streamsize i = 0; i < n; ++i) {
      if (used + 4 > sizeof piece) {
        if (!emit(fd_, {piece, used})) {
          return 0;
        }
        used = 0;
      }
      used += encode_utf8(static_cast<char32_t>(s[i]), piece + used);
    }
    return used == 0 || emit(fd_, {piece, used}) ? n : 0;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      return traits_type::not_eof(c);
    }
    const wchar_t wide = traits_type::to_char_type(c);
    return xsputn(&wide, 1) == 1 ? c : traits_type::eof();
  }

 private:
  int fd_;
};

// C stdio's stdout and stderr become unbuffered streams that write the same way: captured per
// thread, else straight to the descriptor, so printf and std::cout keep their order and nothing
// waits in a stdio buffer for an exit that flushes it.
ssize_t stdio_write(void* cookie, const char* bytes, std::size_t size) {
  const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(cookie));
  return emit(fd, {bytes, size}) ? static_cast<ssize_t>(size) : -1;
}

FILE* capturing_file(int fd) {
  cookie_io_functions_t io{};
  io.write = &stdio_write;
  // The cookie is the descriptor itself, so the stream owns nothing that could outlive it.
  FILE* file = ::fopencookie(
      reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)),  // NOLINT(performance-no-int-to-ptr)
      "w", io);
  if (file != nullptr) {
    std::setvbuf(file, nullptr, _IONBF, 0);
  }
  return file;
}

}  // namespace

void CaptureBuffer::write_out(int fd) {
  const bool locked = mutex_.try_lock();
  static_cast<void>(write_all(fd, bytes_));
  if (locked) {
    mutex_.unlock();
  }
}

const CaptureHandle& thread_capture() {
  return t_capture != nullptr ? *t_capture : kNoCapture;
}

void set_thread_capture(CaptureHandle buffer) {
  // A capture is only worth setting if the streams honour it.
  if (buffer) {
    install_capture_streams();
  }
  // Only threads that come here pay for a handle to release at their exit; writes after that
  // release go to the file descriptors.
  struct Owned {
    CaptureHandle handle;
    Owned() = default;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
      if (t_capture == &handle) {
        t_capture = nullptr;
      }
    }
  };
  thread_local Owned owned;
  owned.handle = std::move(buffer);
  t_capture = owned.handle ? &owned.handle : nullptr;
}

ScopedCapture::ScopedCapture(const CaptureHandle& handle) : previous_(t_capture) {
  if (handle) {
    install_capture_streams();
  }
  t_capture = handle ? &handle : nullptr;
}

ScopedCapture::~ScopedCapture() {
  t_capture = previous_;
}

void install_capture_streams() {
  static const bool installed = [] {
    // Streams that outlive every thread: never destroyed, so late writers cannot reach a dead
    // buffer during process exit.
    static auto* out = new CaptureStreambuf(1);
    static auto* err = new CaptureStreambuf(2);
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    std::fflush(nullptr);
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
    std::clog.rdbuf(err);
    static auto* wide_out = new WideCaptureStreambuf(1);
    static auto* wide_err = new WideCaptureStreambuf(2);
    std::wcout.rdbuf(wide_out);
    std::wcerr.rdbuf(wide_err);
    std::wclog.rdbuf(wide_err);
    // The replaced streams stay open (and flushed): a pointer to them kept by anyone still works.
    if (FILE* file = capturing_file(1)) {
      stdout = file;
    }
    if (FILE* file = capturing_file(2)) {
      stderr = file;
    }
    remember_stream_state();
    return true;
  }();
  static_cast<void>(installed);
}

void print_out(std::string_view bytes) {
  if (CaptureBuffer* capture = current_buffer()) {
    capture->append(bytes);
  } else {
    static_cast<void>(write_all(1, bytes));
  }
}

void print_err(std::string_view bytes) {
  if (CaptureBuffer* capture = current_buffer()) {
    capture->append(bytes);
  } else {
    static_cast<void>(write_all(2, bytes));
  }
}

}  // namespace torvel
